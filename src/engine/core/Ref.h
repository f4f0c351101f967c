#pragma once
#include <concepts>
#include <memory>
#include <typeinfo>

#include "engine/core/Object.h"

namespace th {

// Untyped part of a Ref, used by field reflection (loading, cloning, dumping).
class RefBase {
public:
    virtual ~RefBase() = default;
    Object* GetObject() const { return handle_ ? handle_->target : nullptr; }
    // Points the reference at obj when obj has the target type; false (and unchanged) otherwise.
    virtual bool TrySet(Object* obj) = 0;
    // The target type's name, for messages.
    virtual const char* TargetTypeName() const = 0;
    void Reset() { handle_.reset(); }
    // True when both were set to the same object (or both to none), even if it has been destroyed
    // since; touches neither target, so a cache can check cheaply that a reference was not re-set.
    bool SharesHandle(const RefBase& other) const { return handle_ == other.handle_; }

protected:
    std::shared_ptr<ObjectHandle> handle_;
};

namespace detail {
// The C++ name of a type without its namespace, such as "Collider".
const char* ReadableTypeName(const std::type_info& type);
}  // namespace detail

// Name of a referenceable type: its kTypeName, or its C++ name for bases such as Component.
template <class T>
const char* TypeNameOf() {
    if constexpr (requires { { T::kTypeName } -> std::convertible_to<const char*>; })
        return T::kTypeName;
    else
        return detail::ReadableTypeName(typeid(T));
}

// Weak reference to an Entity or Component: compares equal to none once the target has been
// destroyed. The only way one object holds another.
template <class T>
class Ref final : public RefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { Set(target); }
    Ref(const Ref& o) { handle_ = o.handle_; }
    Ref& operator=(const Ref& o) {
        handle_ = o.handle_;
        return *this;
    }
    Ref& operator=(T* target) {
        Set(target);
        return *this;
    }

    T* Get() const { return static_cast<T*>(GetObject()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* o) const { return Get() == o; }

    bool TrySet(Object* obj) override {
        if (obj == nullptr) {
            handle_.reset();
            return true;
        }
        T* typed = dynamic_cast<T*>(obj);
        if (typed == nullptr) return false;
        Set(typed);
        return true;
    }
    const char* TargetTypeName() const override { return TypeNameOf<T>(); }

private:
    void Set(T* target) {
        if (target)
            handle_ = static_cast<Object*>(target)->Handle();
        else
            handle_.reset();
    }
};

}  // namespace th
