#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/Ref.h"

namespace th {

using Color = glm::vec4;  // r, g, b, a in [0, 1]

class FieldVisitor;

// A nested value record (such as a table row) seen by a visitor.
class StructAccess {
public:
    virtual ~StructAccess() = default;
    virtual void Visit(FieldVisitor& visitor) = 0;
};

// A list field seen by a visitor: elements are visited with a null name.
class ListAccess {
public:
    virtual ~ListAccess() = default;
    virtual size_t Size() const = 0;
    virtual void Resize(size_t size) = 0;
    virtual void VisitElement(size_t index, FieldVisitor& visitor) = 0;
};

// One pass over the reflected fields of an object: loading, cloning, dumping and inspecting
// are visitors. A null name means "the current list element".
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void Field(const char* name, bool& value) = 0;
    virtual void Field(const char* name, int& value) = 0;
    virtual void Field(const char* name, float& value) = 0;
    virtual void Field(const char* name, std::string& value) = 0;
    virtual void Field(const char* name, glm::vec2& value) = 0;
    virtual void Field(const char* name, glm::vec3& value) = 0;
    virtual void Field(const char* name, glm::vec4& value) = 0;
    virtual void Field(const char* name, glm::quat& value) = 0;
    virtual void Field(const char* name, RefBase& value) = 0;
    // An enumeration stored as its integer; names[i] is the name of value i.
    virtual void Enum(const char* name, int& value, std::span<const char* const> names) = 0;
    virtual void Struct(const char* name, StructAccess& value) = 0;
    virtual void List(const char* name, ListAccess& value) = 0;
    // False for a visitor that looks at the simulated state only (the state hash): the fields
    // reflected with TH_DRAWING_FIELD are then not visited.
    virtual bool VisitsDrawingFields() const { return true; }
};

// A visitor that only looks at references: values are skipped, records and lists are walked.
class RefVisitor : public FieldVisitor {
public:
    void Field(const char*, bool&) override {}
    void Field(const char*, int&) override {}
    void Field(const char*, float&) override {}
    void Field(const char*, std::string&) override {}
    void Field(const char*, glm::vec2&) override {}
    void Field(const char*, glm::vec3&) override {}
    void Field(const char*, glm::vec4&) override {}
    void Field(const char*, glm::quat&) override {}
    void Field(const char* name, RefBase& value) override = 0;
    void Enum(const char*, int&, std::span<const char* const>) override {}
    void Struct(const char*, StructAccess& record) override { record.Visit(*this); }
    void List(const char*, ListAccess& list) override {
        for (size_t i = 0; i < list.Size(); ++i) list.VisitElement(i, *this);
    }
};

// Names of the values 0, 1, 2 ... of an enumeration; specialise with TH_ENUM_NAMES.
template <class E>
struct EnumNames;

#define TH_ENUM_NAMES(Type, ...)                                                 \
    template <>                                                                  \
    struct th::EnumNames<Type> {                                                 \
        static std::span<const char* const> Get() {                              \
            static constexpr const char* names[] = {__VA_ARGS__};                \
            return names;                                                        \
        }                                                                        \
    }

template <class T>
void VisitField(FieldVisitor& visitor, const char* name, T& value);

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
class StructAdapter final : public StructAccess {
public:
    explicit StructAdapter(T& value) : value_(value) {}
    void Visit(FieldVisitor& visitor) override { value_.Visit(visitor); }

private:
    T& value_;
};

template <class V>
class ListAdapter final : public ListAccess {
public:
    explicit ListAdapter(V& list) : list_(list) {}
    size_t Size() const override { return list_.size(); }
    void Resize(size_t size) override { list_.resize(size); }
    void VisitElement(size_t index, FieldVisitor& visitor) override {
        VisitField(visitor, nullptr, list_[index]);
    }

private:
    V& list_;
};
}  // namespace detail

// Visits one field of any reflected kind: scalars, vectors, colours, Refs, enumerations,
// value records with a Visit(FieldVisitor&) member and std::vectors of these.
template <class T>
void VisitField(FieldVisitor& visitor, const char* name, T& value) {
    if constexpr (std::is_enum_v<T>) {
        int raw = static_cast<int>(value);
        visitor.Enum(name, raw, EnumNames<T>::Get());
        value = static_cast<T>(raw);
    } else if constexpr (detail::IsVector<T>::value) {
        detail::ListAdapter<T> list(value);
        visitor.List(name, list);
    } else if constexpr (std::is_base_of_v<RefBase, T>) {
        visitor.Field(name, static_cast<RefBase&>(value));
    } else if constexpr (requires { value.Visit(visitor); }) {
        detail::StructAdapter<T> record(value);
        visitor.Struct(name, record);
    } else {
        visitor.Field(name, value);
    }
}

// Inside a Visit(FieldVisitor& visitor) member: reflects the field under its own name.
#define TH_FIELD(field) ::th::VisitField(visitor, #field, field)
// The same for a field that only says how a thing is drawn and that nothing simulated reads
// (whether a mesh casts a shadow): loaded, cloned and dumped like any other, but left out of
// the state hash, so retuning it keeps replays and saved games valid.
#define TH_DRAWING_FIELD(field)                                    \
    do {                                                           \
        if (visitor.VisitsDrawingFields()) TH_FIELD(field);        \
    } while (0)

}  // namespace th
