#pragma once
#include <memory>

namespace th {

class Object;

// Shared liveness record of an Object: Refs hold it, and it points to nothing once the
// Object's destruction has taken effect.
struct ObjectHandle {
    Object* target = nullptr;
};

// Base of everything a Ref can point to (entities and components). A copy is a new object
// with its own identity.
class Object {
public:
    Object() : handle_(std::make_shared<ObjectHandle>(ObjectHandle{this})) {}
    Object(const Object&) : Object() {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() { handle_->target = nullptr; }

    const std::shared_ptr<ObjectHandle>& Handle() const { return handle_; }

private:
    std::shared_ptr<ObjectHandle> handle_;
};

}  // namespace th
