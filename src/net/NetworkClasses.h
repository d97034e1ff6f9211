#pragma once
// Every network class of the program registers itself from a static object. A static library
// only links the objects something refers to, so the network manager calls this once before
// the first interface numbers the classes; both ends then hold all 10 game-group and 41
// master-group event classes.
void LinkNetworkClasses();
