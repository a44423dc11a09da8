/*
 * Finds a visible window belonging to a process and asks for it to be brought to the front. The
 * window tree is searched by the process id that clients publish on their windows, then the root
 * window's feature list decides between a message to the window manager and a plain raise.
 * Everything runs on a display connection opened and closed within the one call.
 */
#include "launcher/FrontEndWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace ZORVA {

namespace {

// Requests on a window that went away meanwhile must not end the launcher
// (Xlib's default handler exits).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// False leaves `pid` untouched: the property is missing, has another type, or the window is gone.
bool WindowPid(Display* display, Window window, Atom pidAtom, pid_t& pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                      &after, &data);
    const bool ok = rc == Success && type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr;
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so the value is
    // read as unsigned long and not as a 32-bit integer.
    if (ok) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return ok;
}

// The first viewable window of `pid` at most `depth` levels below `parent`
// (a window manager's frame puts the client one level down).
Window FindWindowOf(Display* display, Window parent, Atom pidAtom, pid_t wanted, int depth) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    // XQueryTree lists children from bottom to top, so counting down meets the topmost window
    // first.
    for (unsigned int i = count; i-- > 0;) {
        pid_t pid = 0;
        XWindowAttributes attributes{};
        if (WindowPid(display, children[i], pidAtom, pid) && pid == wanted &&
            XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            return children[i];
    }
    // A whole level is checked before descending into it. Starting at the root with depth 3, the
    // search covers its children, their children and one level more.
    if (depth <= 1) return 0;
    for (unsigned int i = count; i-- > 0;) {
        const Window found = FindWindowOf(display, children[i], pidAtom, wanted, depth - 1);
        if (found != 0) return found;
    }
    return 0;
}

// True when the root window's _NET_SUPPORTED list contains `feature`. A missing list counts as no
// support.
bool Supports(Display* display, Window root, Atom feature) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 atoms are read; a feature listed beyond that
    // would not be found.
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == feature;
    }
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

bool BringWindowForward(pid_t pid, std::string& how) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        how = "the session has no X display to bring it forward on";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        how = std::string("cannot open the display ") + name;
        return false;
    }
    // The handler is process-wide, not tied to this display, so the previous one is put back
    // before returning.
    XErrorHandler previous = XSetErrorHandler(&IgnoreXError);
    const Window root = DefaultRootWindow(display);
    // With True the atom is only looked up, not created. None means that no client has ever named
    // it on this server, so no window can carry it and the search is skipped.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    const Window window = pidAtom == None ? 0 : FindWindowOf(display, root, pidAtom, pid, 3);
    bool asked = false;
    if (window == 0) {
        how = "no window of the running ZORVA (process " + std::to_string(pid) + ") on the display";
    } else if (const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False); Supports(display, root, active)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // on the user's behalf, like a pager
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks, the event reaches the window manager,
        // which selects for them there. True from this function means the request was made, not
        // that the window came forward.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        how = "asked the window manager to activate the running ZORVA";
        asked = true;
    } else {
        XRaiseWindow(display, window);
        how = "the window manager offers no activation; raised the running ZORVA's window";
        asked = true;
    }
    // Waits until the server has handled the requests, so errors they cause arrive while the
    // ignoring handler is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return asked;
}

}  // namespace ZORVA
