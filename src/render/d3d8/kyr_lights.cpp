// The Direct3D back end's lights: point lights placed in world space (Direct3D lights do not
// take the camera transform), all eight switched off with n = -1.
#include <cstring>

#include "core/error.h"
#include "render/d3d8/kyr_d3d.h"

static D3DLIGHT8 dxlight;

void kyr_SetLight(lightt* light, int n) {
  IDirect3DDevice8* dev = D3D_Device;
  if (!dev) return;
  if (n == -1) {
    for (int i = 0; i < 8; ++i)
      GUARD_Z_FAIL(dev->lpVtbl->LightEnable(dev, i, 0),
                   "Error 0x%x in D3D_Device->lpVtbl->LightEnable(D3D_Device,i,FALSE) (file kyr_lights(%d))\n");
    dev->lpVtbl->SetRenderState(dev, D3DRS_LIGHTING, 0);
    return;
  }
  dev->lpVtbl->SetRenderState(dev, D3DRS_LIGHTING, 1);
  dxlight.Type = D3DLIGHT_POINT;
  dxlight.Diffuse.r = dxlight.Diffuse.g = dxlight.Diffuse.b = 0.3f;
  dxlight.Ambient.r = dxlight.Ambient.g = dxlight.Ambient.b = 0.1f;
  dxlight.Attenuation0 = 1.0f;
  dxlight.Range = 15000.0f;
  dxlight.Position.x = light->position.x;
  dxlight.Position.y = -light->position.z;
  dxlight.Position.z = -light->position.y;
  GUARD_Z_FAIL(dev->lpVtbl->LightEnable(dev, n, 1),
               "Error 0x%x in D3D_Device->lpVtbl->LightEnable(D3D_Device,n,TRUE) (file kyr_lights(%d))\n");
  GUARD_Z_FAIL(dev->lpVtbl->SetLight(dev, n, &dxlight),
               "Error 0x%x in D3D_Device->lpVtbl->SetLight(D3D_Device,n,&dxlight) (file kyr_lights(%d))\n");
}
