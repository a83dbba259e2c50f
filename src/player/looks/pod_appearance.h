#pragma once
// Builds a pod's visible parts from its skin's look: the rounded body with its
// pattern, the face, arms and feet, the hat and the accessory, as child
// objects with meshes and materials. Parts hang on the rig's bones ("Hips",
// "Spine", "Head", "LeftHand", …) found under this object, so the animator
// moves them; without a skeleton the pod makes a simple one of its own in the
// rest pose of the regular rig.
//
// A skin template carries this component with its skin number and the looks
// asset; instantiating the template builds the look in Awake.
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "player/looks/skin_looks.h"

namespace tp {

class PodAppearance : public Behaviour {
  TP_TYPE(PodAppearance)
 public:
  SkinLooks* looks = nullptr;  // the look of `skin` comes from here
  int skin = 0;
  PodLook look;                // used when `looks` has no entry for `skin`
  float rigScale = 1;          // the rig's size against the regular pod (1.3 for the knight)
  bool sparkle = true;         // epic skins glitter
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, looks, skin, look, rigScale, sparkle);
  }

  void Awake() override;

  // The look in use (from the asset when it has the skin, else `look`).
  const PodLook& CurrentLook() const;
  // Builds the parts once (Awake calls it); later calls do nothing.
  void Build();
  bool isBuilt() const { return built_; }
  // The parts made, in build order.
  const std::vector<Ref<GameObject>>& parts() const { return parts_; }
  // A part by name ("Body", "Hat", …), null when this look has none.
  GameObject* FindPart(const std::string& name) const;
  // The bone a part hangs on: found under this object, or made by Build.
  Transform* Bone(const std::string& name) const;

 private:
  void MakeSkeleton();
  GameObject* Part(Transform* bone, const std::string& name, const char* mesh, const Color& color, Vector3 pos,
                   Vector3 scale, Vector3 euler = {0, 0, 0}, float smooth = 0.4f, float glow = 0);
  void BuildBody(const PodLook& l);
  void BuildFace(const PodLook& l);
  void BuildLimbs(const PodLook& l);
  void BuildHat(const PodLook& l);
  void BuildAccessory(const PodLook& l);
  void BuildEpic(const PodLook& l);

  bool built_ = false;
  float k_ = 1;  // rigScale × look scale
  std::vector<Ref<GameObject>> parts_;
};

}  // namespace tp
