#pragma once
// graphics/core/driver/ holds the contract between the engine and its device
// driver, and the device requests.
//
// The contract between the engine core and its one driver: two entry points
// the core calls by name, the device block the driver hands over at open, the
// device requests of its system function and the table of standard
// functions. The core never talks to a graphics API itself.
#include <cstdint>

struct QfIm2DVertex;

using QfDeviceSystemFunction = int32_t (*)(int32_t request, void* out, void* in, int32_t number);
using QfRenderStateSetFunction = int32_t (*)(int32_t state, void* value);
using QfRenderStateGetFunction = int32_t (*)(int32_t state, void* value);
using QfIm2DLineFunction = int32_t (*)(QfIm2DVertex* vertices, int32_t vertexCount, int32_t index1,
                                       int32_t index2);
using QfIm2DTriangleFunction = int32_t (*)(QfIm2DVertex* vertices, int32_t vertexCount,
                                           int32_t index1, int32_t index2, int32_t index3);
using QfIm2DPrimitiveFunction = int32_t (*)(int32_t primitiveType, QfIm2DVertex* vertices,
                                            int32_t vertexCount);
using QfIm2DIndexedPrimitiveFunction = int32_t (*)(int32_t primitiveType, QfIm2DVertex* vertices,
                                                   int32_t vertexCount, uint16_t* indices,
                                                   int32_t indexCount);
using QfDeviceSpareFunction = void (*)();

struct QfDeviceBlock {
    float gamma;
    QfDeviceSystemFunction system;
    float zBufferNear;
    float zBufferFar;
    QfRenderStateSetFunction renderStateSet;
    QfRenderStateGetFunction renderStateGet;
    QfIm2DLineFunction im2DLine;
    QfIm2DTriangleFunction im2DTriangle;
    QfIm2DPrimitiveFunction im2DPrimitive;
    QfIm2DIndexedPrimitiveFunction im2DIndexedPrimitive;
    QfDeviceSpareFunction spare[4];  // never called by the core
};

enum QfDeviceRequest : int32_t {
    qfDEVICEOPEN = 0,
    qfDEVICECLOSE = 1,
    qfDEVICESTART = 2,
    qfDEVICESTOP = 3,
    qfDEVICEREGISTER = 4,
    qfDEVICEGETNUMVIDEOMODES = 5,
    qfDEVICEGETVIDEOMODEINFO = 6,
    qfDEVICESETVIDEOMODE = 7,
    qfDEVICEFOCUS = 8,
    qfDEVICEGETCURRENTVIDEOMODE = 10,
    qfDEVICESTANDARDFUNCTIONS = 11,
    qfDEVICEGETTEXTUREMEMORY = 12,
    qfDEVICEGETNUMSUBSYSTEMS = 13,
    qfDEVICEGETSUBSYSTEMINFO = 14,
    qfDEVICEGETCURRENTSUBSYSTEM = 15,
    qfDEVICESETSUBSYSTEM = 16,
    qfDEVICEFINISHSTART = 17,
    qfDEVICEBEGINSTOP = 18,
    qfDEVICEGETMAXTEXTURESIZE = 19,
};

using QfStandardFunction = int32_t (*)(void* out, void* in, int32_t number);

enum QfStandardFunctionIndex : int32_t {
    qfSTDFNNONE = 0,
    qfSTDFNCAMERABEGINUPDATE = 1,
    qfSTDFNRGBTOPIXEL = 2,
    qfSTDFNPIXELTORGB = 3,
    qfSTDFNRASTERCREATE = 4,
    qfSTDFNRASTERDESTROY = 5,
    qfSTDFNIMAGEGETFROMRASTER = 6,
    qfSTDFNRASTERSETFROMIMAGE = 7,
    qfSTDFNTEXTURESETRASTER = 8,
    qfSTDFNIMAGEFINDRASTERFORMAT = 9,
    qfSTDFNCAMERAENDUPDATE = 10,
    qfSTDFNRASTERSETCONTEXT = 11,
    qfSTDFNRASTERSUBRASTER = 12,
    qfSTDFNRASTERCLEARRECT = 13,
    qfSTDFNRASTERCLEAR = 14,
    qfSTDFNRASTERLOCK = 15,
    qfSTDFNRASTERUNLOCK = 16,
    qfSTDFNRASTERRENDER = 17,
    qfSTDFNRASTERRENDERSCALED = 18,
    qfSTDFNRASTERRENDERFAST = 19,
    qfSTDFNRASTERSHOWRASTER = 20,
    qfSTDFNCAMERACLEAR = 21,
    qfSTDFNNONE2 = 22,
    qfSTDFNRASTERLOCKPALETTE = 23,
    qfSTDFNRASTERUNLOCKPALETTE = 24,
    qfSTDFNNATIVETEXTUREGETSIZE = 25,
    qfSTDFNNATIVETEXTUREREAD = 26,
    qfSTDFNNATIVETEXTUREWRITE = 27,
    qfSTDFNRASTERGETMIPLEVELS = 28,
    qfSTANDARDFUNCTIONCOUNT = 29,
};

struct QfStandardFunctionTable {
    QfStandardFunction slots[qfSTANDARDFUNCTIONCOUNT];
};

// Subsystem (adapter) name: at most 79 characters and the terminator.
struct QfSubSystemInfo {
    char name[80];
};

enum : int32_t { qfVIDEOMODEFULLSCREEN = 0x1 };

struct QfVideoMode {
    int32_t width;
    int32_t height;
    int32_t depth;  // bits per pixel, 0 when not known
    int32_t flags;
    int32_t refreshRate;
    int32_t format;  // raster format flags of the display
};

// Entry points of the driver, resolved at link time: the product links the
// Direct3D 9 driver, the tests and tools link the headless test driver.
int32_t QfD3D9DevicePluginAttach();
QfDeviceBlock* QfD3D9DeviceGet();

// Immediate-mode 3D nodes of the driver, resolved at link time like the
// entry points above: the core builds its default immediate-mode pipelines
// on them when its immediate-mode module opens, then calls the open (which
// makes the device resources the submit node draws with; 0 when it cannot),
// and calls the close before it destroys those pipelines.
struct QfPipelineNodeDefinition;
QfPipelineNodeDefinition* QfD3D9Im3DInstanceNodeGet();  // "ImmInstance.ovx": keeps the batch
QfPipelineNodeDefinition* QfD3D9Im3DSubmitNodeGet();    // "nodeD3D9SubmitNoLight.ovx": draws it
int32_t QfD3D9Im3DOpen();
void QfD3D9Im3DClose();
