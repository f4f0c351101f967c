/*
 * Copies a JSON object into a component by letting the component visit its own fields and
 * answering each visit with the matching JSON value. A visit looks up its value, extends the
 * current place for messages, then converts and stores; records and lists call back into the same
 * visitor for their contents. A stack of frames tracks which names were offered and found, so
 * leftover keys can be refused once a record has been visited. The first fault sets a flag that
 * turns the remaining visits into no-ops.
 */
#include "engine/level/FieldReader.h"

#include <cstring>

#include "engine/core/Component.h"
#include "engine/level/JsonValues.h"

namespace th {

// Empty parts drop out along with their separators: with no file or label, entity "/A", component
// "C" and field "f" give "/A: C.f: " before the problem.
std::string DataPlace::Message(std::string_view problem) const {
    std::string text = file ? file->Where(pointer) : label;
    if (!entity.empty()) text += (text.empty() ? "" : ": ") + entity;
    if (!component.empty()) {
        text += (text.empty() ? "" : ": ") + component;
        if (!field.empty()) text += "." + field;
    } else if (!field.empty()) {
        text += (text.empty() ? "" : ": ") + field;
    }
    if (!text.empty()) text += ": ";
    text += problem;
    return text;
}

FieldReader::FieldReader(DataPlace place, Entity* owner, Entity* base, RefSink& sink)
    : place_(std::move(place)), owner_(owner), base_(base), sink_(sink) {}

// Fields stored before a fault keep their new values, so false can mean a partly written
// component. error may be null.
bool FieldReader::Read(Component& component, const nlohmann::json& object, std::string* error,
                       std::string_view skipKey) {
    error_ = error;
    failed_ = false;
    if (!object.is_object()) {
        Fail("expected an object of fields, " + DescribeJson(object));
        return false;
    }
    frames_.push_back({&object, {}, 0});
    component.Visit(*this);
    if (!failed_) CheckUnknownKeys(frames_.back(), skipKey);
    frames_.pop_back();
    return !failed_;
}

// The lengths are taken before anything is appended, so the destructor can cut both paths back
// even after an early return. A field "specs", its element 2 and a field "damage" build up
// "specs[2].damage".
FieldReader::Scope::Scope(FieldReader& r, const char* name, size_t index)
    : reader(r), fieldLength(r.place_.field.size()), pointerLength(r.place_.pointer.size()) {
    if (name) {
        if (!r.place_.field.empty()) r.place_.field += '.';
        r.place_.field += name;
        AppendPointer(r.place_.pointer, name);
    } else {
        r.place_.field += '[';
        r.place_.field += std::to_string(index);
        r.place_.field += ']';
        AppendPointer(r.place_.pointer, index);
    }
}

FieldReader::Scope::~Scope() {
    reader.place_.field.resize(fieldLength);
    reader.place_.pointer.resize(pointerLength);
}

const nlohmann::json* FieldReader::Take(const char* name) {
    if (failed_) return nullptr;
    if (!name) {
        // An element can be taken once; clearing it keeps a second unnamed visit from reading the
        // same value again.
        const nlohmann::json* e = element_;
        element_ = nullptr;
        return e;
    }
    Frame& frame = frames_.back();
    // Recorded even when the key is absent, since the list serves both to recognise keys and to
    // suggest spellings.
    frame.names.push_back(name);
    auto it = frame.object->find(std::string_view(name));
    if (it == frame.object->end()) return nullptr;
    ++frame.found;
    return &*it;
}

void FieldReader::Fail(std::string_view problem) {
    if (failed_) return;
    failed_ = true;
    if (error_) *error_ = place_.Message(problem);
}

void FieldReader::CheckUnknownKeys(const Frame& frame, std::string_view skipKey) {
    // Counting avoids the name search when nothing is left over: an object of four keys, one of
    // them skipKey, expects three, and three found ends the check.
    size_t expected = frame.object->size() - (frame.object->contains(skipKey) ? 1 : 0);
    if (frame.found >= expected) return;
    std::vector<std::string> names(frame.names.begin(), frame.names.end());
    for (auto it = frame.object->begin(); it != frame.object->end(); ++it) {
        if (it.key() == skipKey) continue;
        bool known = false;
        for (const char* n : frame.names)
            if (it.key() == n) {
                known = true;
                break;
            }
        if (known) continue;
        std::string pointer = place_.pointer;
        // Fail turns the pointer into a line number, so it must name the unknown key while the
        // message is built.
        AppendPointer(place_.pointer, it.key());
        Fail("unknown field \"" + it.key() + "\"" + DidYouMean(it.key(), names));
        place_.pointer = pointer;
        return;
    }
}

template <class T>
void FieldReader::Scalar(const char* name, T& value) {
    size_t index = elementIndex_;
    const nlohmann::json* j = Take(name);
    if (!j) return;
    Scope scope(*this, name, index);
    std::string problem = ReadJson(*j, value);
    if (!problem.empty()) Fail(problem);
}

// The header's Field overrides call these; code that inlines them needs the symbols.
template void FieldReader::Scalar(const char*, bool&);
template void FieldReader::Scalar(const char*, int&);
template void FieldReader::Scalar(const char*, float&);
template void FieldReader::Scalar(const char*, std::string&);
template void FieldReader::Scalar(const char*, glm::vec2&);
template void FieldReader::Scalar(const char*, glm::vec3&);
template void FieldReader::Scalar(const char*, glm::vec4&);
template void FieldReader::Scalar(const char*, glm::quat&);

void FieldReader::Field(const char* name, RefBase& ref) {
    size_t index = elementIndex_;
    const nlohmann::json* j = Take(name);
    if (!j) return;
    Scope scope(*this, name, index);
    if (j->is_null()) {
        ref.Reset();
        sink_.OnCleared(place_.field);
        return;
    }
    if (!j->is_string() || j->get_ref<const std::string&>().empty()) {
        Fail(std::string("expected a reference to ") + (std::strcmp(ref.TargetTypeName(), "Entity") == 0 ? "an entity" : "a component") +
             " (\"/Path/To/Entity\", a relative path, \"@Template\") or null, " + DescribeJson(*j));
        return;
    }
    std::string error;
    // The sink's message is stored as it is, without the place that Fail would prepend; the
    // request carries place_ so that the sink can name it.
    if (!sink_.OnRef(ref, RefRequest{j->get<std::string>(), owner_, base_, place_}, &error)) {
        failed_ = true;
        if (error_) *error_ = error;
    }
}

void FieldReader::Enum(const char* name, int& value, std::span<const char* const> names) {
    size_t index = elementIndex_;
    const nlohmann::json* j = Take(name);
    if (!j) return;
    Scope scope(*this, name, index);
    if (j->is_string()) {
        const std::string& s = j->get_ref<const std::string&>();
        // The stored number is the position in names, so reordering that array changes what a
        // given name writes.
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i]) {
                value = static_cast<int>(i);
                return;
            }
    }
    std::string choices;
    for (size_t i = 0; i < names.size(); ++i) choices += (i ? ", \"" : "\"") + std::string(names[i]) + "\"";
    Fail("expected one of " + choices + ", " + DescribeJson(*j));
}

void FieldReader::Struct(const char* name, StructAccess& record) {
    size_t index = elementIndex_;
    const nlohmann::json* j = Take(name);
    if (!j) return;
    Scope scope(*this, name, index);
    if (!j->is_object()) {
        Fail("expected an object of fields, " + DescribeJson(*j));
        return;
    }
    frames_.push_back({j, {}, 0});
    record.Visit(*this);
    if (!failed_) CheckUnknownKeys(frames_.back(), {});
    frames_.pop_back();
}

void FieldReader::List(const char* name, ListAccess& list) {
    size_t index = elementIndex_;
    const nlohmann::json* j = Take(name);
    if (!j) return;
    Scope scope(*this, name, index);
    if (!j->is_array()) {
        Fail("expected an array, " + DescribeJson(*j));
        return;
    }
    // Checked before resizing, so an oversized list leaves the old elements alone.
    if (j->size() > kMaxListLength) {
        Fail("a list may hold at most " + std::to_string(kMaxListLength) + " elements, got " + std::to_string(j->size()));
        return;
    }
    sink_.OnCleared(place_.field);
    // Going through zero discards the old elements; otherwise a record naming only some keys could
    // keep the rest from the element previously at that index.
    list.Resize(0);
    list.Resize(j->size());
    for (size_t i = 0; i < j->size() && !failed_; ++i) {
        // Set again on each pass because a nested list overwrites both members.
        element_ = &(*j)[i];
        elementIndex_ = i;
        list.VisitElement(i, *this);
    }
    element_ = nullptr;
}

}  // namespace th
