/*
 * Sets its object active by isMobile on waking; without global data it counts as phone.
 */
#include "match/edition_filter.h"

#include "game/global_info.h"

namespace tp {

TP_REGISTER_COMPONENT(EditionFilter);

void EditionFilter::Awake() {
  GlobalInfoData* g = GlobalInfo::GlobalInfoData();
  bool phone = !g || g->isMobile;
  gameObject()->SetActive(phone ? showOnPhone : showOnWeb);
}

}  // namespace tp
