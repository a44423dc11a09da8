#include "XmlToJson.h"

#include <expat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <fstream>
#include <memory>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"

namespace ZORVA {

namespace {

// Shared by the three Expat handlers. `stack` holds the open elements, the
// innermost last; `text` collects each open element's character data, which
// Expat may hand over in several pieces (around entity references, at buffer
// ends), so it is stored only when the element closes.
struct Context {
    JsonObject root;
    std::vector<JsonObject> stack;
    std::vector<std::string> text;
    XML_Parser parser = nullptr;
    bool tooDeep = false;

    JsonObject& Current() { return stack.empty() ? root : stack.back(); }
};

void OnStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    auto* context = static_cast<Context*>(userData);
    // A document nested deeper than any real one is refused before its tree
    // (and the recursion that building and freeing it takes) grows.
    if (context->stack.size() >= kMaxXmlDepth) {
        context->tooDeep = true;
        XML_StopParser(context->parser, XML_FALSE);
        return;
    }
    JsonObject element;
    for (size_t i = 0; attributes && attributes[i]; i += 2) {
        if (attributes[i][0] != '\0') element.SetString(attributes[i], attributes[i + 1] ? attributes[i + 1] : "");
    }
    JsonObject& current = context->Current();
    const JsonType existing = current.GetType(name);
    if (existing == JsonTypeNull) {
        current.SetObject(name, element);
    } else {
        JsonArray list;
        if (existing != JsonTypeArray) {
            // A member of the same name that is neither object nor array (an
            // attribute, say) gives way to the elements.
            if (existing == JsonTypeObject) {
                JsonObject first;
                current.GetObject(name, first);
                list.Append(first);
            }
            current.RemoveKey(name);
            current.SetArray(name, list);
        } else {
            current.GetArray(name, list);
        }
        list.Append(element);
    }
    context->stack.push_back(element);
    context->text.emplace_back();
}

void OnEnd(void* userData, const XML_Char* /*name*/) {
    auto* context = static_cast<Context*>(userData);
    if (context->stack.empty()) return;
    const std::string data = boost::algorithm::trim_copy(context->text.back());
    if (!data.empty()) context->stack.back().SetString("data", data);
    context->stack.pop_back();
    context->text.pop_back();
}

void OnText(void* userData, const XML_Char* text, int length) {
    auto* context = static_cast<Context*>(userData);
    if (context->text.empty() || length <= 0) return;
    context->text.back().append(text, static_cast<size_t>(length));
}

using ParserHandle = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

ParserHandle MakeParser(Context& context) {
    ParserHandle parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return parser;
    context.parser = parser.get();
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser.get(), &OnText);
    return parser;
}

void LogParseError(XML_Parser parser, const Context& context) {
    if (context.tooDeep) {
        Logger::Instance().Log(LogLevelError, "[XmlToJson] Malformed XML: elements nested deeper than %zu at line %lu",
                               kMaxXmlDepth, static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
        return;
    }
    const XML_Error code = XML_GetErrorCode(parser);
    Logger::Instance().Log(LogLevelError, "Parse XML error: %d", static_cast<int>(code));
    Logger::Instance().Log(LogLevelError, "[XmlToJson] %s at line %lu", XML_ErrorString(code),
                           static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
}

}  // namespace

bool XmlStringToJsonObject(const std::string& xml, JsonObject& out) {
    out = JsonObject();
    Context context;
    ParserHandle parser = MakeParser(context);
    if (!parser) return false;
    // Expat takes an int length; larger documents go in pieces.
    const size_t kPiece = 1 << 20;
    size_t offset = 0;
    do {
        const size_t length = std::min(kPiece, xml.size() - offset);
        const bool last = offset + length == xml.size();
        if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(length), last) != XML_STATUS_OK) {
            LogParseError(parser.get(), context);
            return false;
        }
        offset += length;
    } while (offset < xml.size());
    out = context.root;
    return true;
}

bool XmlFileToJsonObject(const std::string& path, JsonObject& out) {
    return XmlFileToJsonObject(path, out, 0);
}

bool XmlFileToJsonObject(const std::string& path, JsonObject& out, size_t maxBytes) {
    out = JsonObject();
    try {
        // XML files lie beside media in watch folders: only a regular file
        // is read, never through a final link, and a FIFO cannot hold us.
        struct Descriptor {
            int fd;
            ~Descriptor() {
                if (fd >= 0) ::close(fd);
            }
        } file{OpenRegularFileForReading(path)};
        if (file.fd < 0) {
            Logger::Instance().Log(LogLevelError, "Cannot open file %s!", path.c_str());
            return false;
        }
        Context context;
        ParserHandle parser = MakeParser(context);
        if (!parser) return false;
        std::vector<char> buffer(64 * 1024);
        size_t total = 0;
        while (true) {
            ssize_t count = 0;
            do {
                count = ::read(file.fd, buffer.data(), buffer.size());
            } while (count < 0 && errno == EINTR);
            if (count < 0) {
                Logger::Instance().Log(LogLevelError, "Cannot open file %s!", path.c_str());
                return false;
            }
            total += static_cast<size_t>(count);
            if (maxBytes > 0 && total > maxBytes) {
                Logger::Instance().Log(LogLevelWarn, "[XmlToJson] %s is larger than %zu bytes; not read", path.c_str(),
                                       maxBytes);
                return false;
            }
            const bool last = count == 0;
            if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(count), last) != XML_STATUS_OK) {
                LogParseError(parser.get(), context);
                return false;
            }
            if (last) break;
        }
        out = context.root;
        return true;
    } catch (const std::exception& e) {
        Logger::Instance().Log(LogLevelError, "Exception caught in XmlFileToJsonObject: %s\n", e.what());
        out = JsonObject();
        return false;
    }
}

JsonObject XmlStringToJsonObject(const std::string& xml) {
    JsonObject out;
    XmlStringToJsonObject(xml, out);
    return out;
}

JsonObject XmlFileToJsonObject(const std::string& path) {
    JsonObject out;
    XmlFileToJsonObject(path, out);
    return out;
}

}  // namespace ZORVA
