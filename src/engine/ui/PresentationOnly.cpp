/*
 * Registers a marker component that adds no fields or behaviour of its own.
 */
#include "engine/ui/PresentationOnly.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(PresentationOnly);

}  // namespace th
