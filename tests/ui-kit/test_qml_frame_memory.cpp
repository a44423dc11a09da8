// The frames the QML player renders are new images of the window's size that
// Qt makes and frees, one after another, the frame on show still alive while
// the next is drawn. Once the player runs, a new frame lands in pages the
// process already has instead of faulting in fresh ones (at 1920x1080 two
// thousand of them a frame, which on a busy machine cost more than drawing).
// Its own program: the heap settings belong to the process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QColor>
#include <QImage>
#include <memory>
#include <optional>

#include "frontend/kit/QmlRuntime.h"
#include "support/TestSupport.h"

using namespace ZORVA;

namespace {

long PagesFaultedIn() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A frame as the player renders one: a new image, every pixel written.
std::unique_ptr<QImage> DrawFrame(const QColor& color) {
    auto frame = std::make_unique<QImage>(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame->fill(color);
    return frame;
}

}  // namespace

TEST(QmlFrameMemory, AFrameLandsInThePagesOfTheFramesBefore) {
    if (test::kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator takes the place of the C library's";
    ASSERT_TRUE(QmlRuntime::Ensure());
    const long framePages = 1920L * 1080 * 4 / 4096;

    // Frames come and go as the player makes them: the one on show lives on
    // while the next is drawn. The first few may grow the heap.
    std::unique_ptr<QImage> shown = DrawFrame(Qt::black);
    for (int i = 0; i < 3; ++i) shown = DrawFrame(i % 2 ? Qt::black : Qt::white);
    // Work between two frames frees large blocks of its own.
    {
        std::optional<QImage> other(std::in_place, 1920, 1080, QImage::Format_ARGB32_Premultiplied);
        other->fill(Qt::red);
    }
    shown.reset();

    for (int i = 0; i < 4; ++i) {
        const long before = PagesFaultedIn();
        std::unique_ptr<QImage> next = DrawFrame(i % 2 ? Qt::blue : Qt::green);
        const long faulted = PagesFaultedIn() - before;
        // A tenth of a frame's pages leaves room for the allocator's own
        // bookkeeping; a frame in fresh memory faults in all of them.
        EXPECT_LT(faulted, framePages / 10) << "frame " << i << " faulted in " << faulted << " of " << framePages
                                            << " pages";
        shown = std::move(next);
    }
}
