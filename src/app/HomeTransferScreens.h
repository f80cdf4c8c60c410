#pragma once
// Wires the 3D home view's export and import buttons to the home's export and import through the
// file picker, with an outcome text for the page.

namespace havrelo {

class Home3DViewManager;

void WireHomeTransfer(Home3DViewManager& view);

}  // namespace havrelo
