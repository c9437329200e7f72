#pragma once
// Type codes of host objects. Only kFileTexture has a fixed number that plug-ins rely on.
class MFn {
  public:
    enum Type {
        kInvalid = 0,
        kBase = 1,
        kNamedObject = 2,
        kDependencyNode = 4,
        kDagNode = 107,
        kWorld = 108,
        kTransform = 110,
        kShape = 248,
        kMesh = 296,
        kSet = 459,
        kShadingEngine = 320,
        kLambert = 362,
        kPhong = 366,
        kBlinn = 365,
        kSurfaceShader = 471,
        kFileTexture = 483,
        kMeshPolygonComponent = 550,
        kComponent = 524,
        kPluginObject = 1000,
        kUnknown = 1001,  // generic utility nodes of any other type name
    };
};
