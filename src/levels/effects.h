#pragma once
// Two self-contained effects: shattering an object into flying triangles, and
// a cheap round shadow under a moving object.
#include <memory>

#include "platform/engine/engine.h"

namespace tp {

class TriangleExplosion : public Behaviour {
  TP_TYPE(TriangleExplosion)
  bool breakOnStart = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, breakOnStart);
  }
  void Start() override;
  void Break();

 private:
  Routine SplitMesh(bool destroy);
};

// Keeps a mesh made in code alive for as long as its object lives.
class OwnedMesh : public Component {
  TP_TYPE(OwnedMesh)
  std::shared_ptr<Mesh> mesh;
};

class BlobShadowScript : public Behaviour {
  TP_TYPE(BlobShadowScript)
  Ref<Transform> _parent;
  Vector3 _parentOffset{0, 0.01f, 0};
  int _layerMask = -1;
  bool isVerticalMoving = false;
  void DeclareFields(Fields& f) override {
    Behaviour::DeclareFields(f);
    TP_FIELDS(f, _parent, _parentOffset, _layerMask, isVerticalMoving);
  }
  void LateUpdate() override;
};

}  // namespace tp
