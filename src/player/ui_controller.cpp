#include "player/ui_controller.h"

namespace tp {

TP_REGISTER_COMPONENT(UIController);

}  // namespace tp
