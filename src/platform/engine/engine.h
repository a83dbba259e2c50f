#pragma once
// Everything game code needs from the engine layer.
#include "platform/engine/asset.h"
#include "platform/engine/context.h"
#include "platform/engine/gameobject.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/engine/resources.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_manager.h"
#include "platform/engine/world.h"
#include "platform/engine/methods.h"
#include "platform/engine/manager.h"
