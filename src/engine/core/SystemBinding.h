#pragma once
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace th {

// Where a SystemBinding sends a component's lifecycle: the system itself, unless the system
// keeps its registry elsewhere (then specialize with `static Registry& Of(System&)`).
template <class System>
struct BindingRegistry {
    static System& Of(System& system) { return system; }
};

// The binding of a component to the scene system that keeps it in its own registry (physics
// bodies, colliders and joints; navigation agents and obstacles): the system's runtime state
// for that component (library handles), which a clone never shares, and the forwarding of the
// component's lifecycle. For a component type C the registry offers
//   void Add(C&)      OnEnable: the component takes part from now on (the system is created)
//   void Remove(C&)   OnDisable: it stops taking part; its state stays for a later OnEnable
//   void Destroy(C&)  OnDestroy: the system forgets it; the state goes with the component
// Remove and Destroy reach the system only when the scene has one. State may be an incomplete
// type where the component is declared: Get() is used where it is complete (the system's .cpp).
//
//   class NavMeshAgent : public Component {
//       ...
//       void OnEnable() override { binding_.Enable(*this); }
//       void OnDisable() override { binding_.Disable(*this); }
//       void OnDestroy() override { binding_.Destroy(*this); }
//       SystemBinding<NavMesh, detail::AgentState> binding_;
//   };
template <class System, class State>
class SystemBinding {
public:
    SystemBinding() = default;
    SystemBinding(const SystemBinding&) {}  // a clone starts without state
    SystemBinding& operator=(const SystemBinding&) { return *this; }
    ~SystemBinding() {
        if (state_) free_(state_);
    }

    // The state, made on first use.
    State& Get() {
        if (!state_) {
            state_ = new State();
            free_ = [](State* s) { delete s; };
        }
        return *state_;
    }
    // The state if made yet, else null.
    State* Find() const { return state_; }

    // The scene's system (created on first use), and the one it has already or null.
    static System& SystemOf(const Component& self) { return self.GetScene().template GetSystem<System>(); }
    static System* ExistingSystemOf(const Component& self) {
        return self.GetScene().template FindSystem<System>();
    }

    template <class C>
    void Enable(C& self) {
        BindingRegistry<System>::Of(SystemOf(self)).Add(self);
    }
    template <class C>
    void Disable(C& self) {
        if (System* system = ExistingSystemOf(self)) BindingRegistry<System>::Of(*system).Remove(self);
    }
    template <class C>
    void Destroy(C& self) {
        if (System* system = ExistingSystemOf(self)) BindingRegistry<System>::Of(*system).Destroy(self);
    }

private:
    State* state_ = nullptr;
    void (*free_)(State*) = nullptr;
};

}  // namespace th
