#include "document_reading.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "format_error.h"

namespace KbLinkRecord {
namespace {

std::string Dot(const std::string& where, const std::string& name) {
    return where.empty() ? name : where + "." + name;
}

// Where the parser is in the document, as a member path like "errors.0.code",
// so that a fault the parser itself finds (a number out of range) names the
// member like every other fault does.
class MemberPath {
public:
    void Event(Json::parse_event_t event, const Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                frames_.push_back({event == Json::parse_event_t::array_start, 0, {}});
                break;
            case Json::parse_event_t::key:
                frames_.back().name = parsed.get<std::string>();
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                frames_.pop_back();
                NextElement();
                break;
            case Json::parse_event_t::value:
                NextElement();
                break;
        }
    }

    std::string Text() const {
        std::string text;
        for (const Frame& frame : frames_) {
            text += (text.empty() ? "" : ".") + (frame.array ? std::to_string(frame.index) : frame.name);
        }
        return text;
    }

private:
    struct Frame {
        bool array;
        std::size_t index;
        std::string name;
    };

    void NextElement() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().index;
        }
    }

    std::vector<Frame> frames_;
};

}  // namespace

Json ParseDocument(std::string_view text) {
    // JSON leaves a repeated member name open and the parser would keep the
    // last one; a document holding one is refused instead, so that no value is
    // dropped without a word.
    std::vector<std::set<std::string>> names;
    std::optional<std::string> repeated;
    MemberPath path;
    const auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            names.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            names.pop_back();
        } else if (event == Json::parse_event_t::key && !names.back().insert(parsed.get<std::string>()).second &&
                   !repeated) {
            repeated = parsed.get<std::string>();
        }
        path.Event(event, parsed);
        return true;
    };
    Json document;
    try {
        document = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::parse_error& error) {
        // The parser's own account names its insides; the place is what a person needs.
        throw FormatError("not JSON: a syntax error at byte " + std::to_string(error.byte));
    } catch (const Json::out_of_range&) {
        // The only range the parser checks is that of a number.
        const std::string where = path.Text();
        throw FormatError((where.empty() ? std::string("the document") : where) +
                          ": the number is out of the range of any number this reader takes");
    }
    if (repeated) {
        throw FormatError("the member name \"" + *repeated + "\" appears twice in one object");
    }
    return document;
}

void CheckMembers(const Json& object, std::initializer_list<const char*> members, const std::string& where) {
    if (!object.is_object()) {
        throw FormatError((where.empty() ? "the document" : where) + ": expected an object");
    }
    for (const auto& item : object.items()) {
        const bool known = std::any_of(members.begin(), members.end(),
                                       [&](const char* name) { return item.key() == name; });
        if (!known) {
            throw FormatError(Dot(where, item.key()) + ": unknown member");
        }
    }
}

void CheckDocumentHeader(const Json& document, const char* format, int version) {
    const Json* name = FindMember(document, "format", "");
    if (!name || *name != format) {
        throw FormatError(std::string("format: expected \"") + format + "\"");
    }
    const Json* number = FindMember(document, "version", "");
    if (!number || !number->is_number_unsigned()) {
        throw FormatError("version: expected a number");
    }
    if (*number != version) {
        throw FormatError("version: " + number->dump() + " is not known; this reader knows version " +
                          std::to_string(version));
    }
}

const Json* FindMember(const Json& object, const char* name, const std::string& where) {
    if (!object.is_object()) {
        throw FormatError((where.empty() ? "the document" : where) + ": expected an object");
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace KbLinkRecord
