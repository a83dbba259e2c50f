#pragma once
// How the level obstacles create and remove their shared objects: room
// objects through the room service when this client is in a room, plain
// local copies when a level runs without one (a scene opened on its own).
#include <string>

#include "platform/engine/engine.h"

namespace tp::levelnet {

// This client decides for the room: its master, or alone without a room.
bool Decides();
// The name a template is created by over the network.
std::string TemplateName(GameObject* tpl);
// A copy of `tpl` for every client of the room, made by this client (the
// master only); null when it cannot be made (logged by the room service).
GameObject* CreateShared(GameObject* tpl, const Vector3& position, const Quaternion& rotation);
// Removes a shared object for everyone (or the local copy).
void RemoveShared(GameObject* go);

}  // namespace tp::levelnet
