/*
 * Registers two name table classes, each filled from its JSON file.
 */
#include "platform/names/name_tables.h"

namespace tp {

TP_REGISTER_NAME_TABLE(BotsNames);
TP_REGISTER_NAME_TABLE(OnlineNames);

}  // namespace tp
