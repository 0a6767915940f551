#pragma once
// The tunnel's GLSL 3.30 program: one triangle over the view, and the flight down a lattice-lined
// tunnel with its aperture, calming vignette, mark overlay and dither. The uniform `U` holds
// TunnelUniforms as four vec4s.
namespace ambrelle::onboarding::TunnelShader {

extern const char* const vertexSource;
extern const char* const fragmentSource;

}  // namespace ambrelle::onboarding::TunnelShader
