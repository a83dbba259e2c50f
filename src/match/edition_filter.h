#pragma once
// Shows its object only on the editions it is meant for (the on-screen
// controls on the phone edition, keyboard hints on the web editions).
#include "platform/engine/engine.h"

namespace tp {

class EditionFilter : public Behaviour {
  TP_TYPE(EditionFilter)
  bool showOnPhone = true;
  bool showOnWeb = true;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, showOnPhone, showOnWeb);
  }
  void Awake() override;
};

}  // namespace tp
