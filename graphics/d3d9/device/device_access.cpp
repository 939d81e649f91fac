// Reads and settings of the one device that code outside the driver's entry
// points needs, kept apart from them so that the world renderer links with a
// stand-in driver too.
#include "graphics/d3d9/device/device.h"

const D3DCAPS9* QfD3D9DeviceCapsGet() { return &QfD3D9Device.caps; }

void QfD3D9DeviceRestoreCallbackSet(QfD3D9DeviceRestoreCallback callback) {
    QfD3D9Device.restoreCallback = callback;
}

QfD3D9DeviceRestoreCallback QfD3D9DeviceRestoreCallbackGet() { return QfD3D9Device.restoreCallback; }
