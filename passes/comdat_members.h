// COMDAT groups are one unit for the linker: it keeps one module's group whole and drops
// the others', so a pass must not delete one member of a group whose other members stay.
#pragma once

namespace llvm {
class GlobalObject;
} // namespace llvm

namespace zelto {

// Whether another global object of the module belongs to the object's COMDAT group.
bool SharesComdatWithOthers(const llvm::GlobalObject &object);

} // namespace zelto
