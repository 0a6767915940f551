#include "onboarding/TunnelShader.hpp"

namespace ambrelle::onboarding::TunnelShader {

// No vertex buffer: the three corners come from the vertex index.
const char* const vertexSource = R"GLSL(#version 330 core
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)GLSL";

// GL's window origin is already bottom-left, so the fragment position is used as it is.
const char* const fragmentSource = R"GLSL(#version 330 core
uniform vec4 U[4];
out vec4 outColor;

#define RES_X U[0].x
#define RES_Y U[0].y
#define T U[0].z
#define DEPTH_Z U[0].w
#define SCENE U[1].x
#define CALM U[1].y
#define OPEN U[1].z
#define QUALITY U[1].w
#define CAM_Z U[2].x
#define ROLL U[2].y
#define INTENSITY U[2].z
#define MARK U[2].w
#define REVEAL U[3].x
#define MARK_SCALE U[3].y
#define FADE U[3].z

const float TAU = 6.2831853;
const float K = 12.0;
const vec3 PINK = vec3(1.0, 0.18, 0.62);
const vec3 VIO = vec3(0.69, 0.29, 1.0);
const vec3 CYAN = vec3(0.37, 0.92, 1.0);
const vec3 VOID = vec3(0.039, 0.039, 0.043);
const vec3 SUN = vec3(1.0, 0.82, 0.25);

vec3 brand(float t) {
    t = clamp(t, 0.0, 1.0);
    return t < 0.5 ? mix(PINK, VIO, 2.0 * t) : mix(VIO, CYAN, 2.0 * t - 1.0);
}

float tri(float x) { return abs(2.0 * fract(x) - 1.0); }

float hash(vec2 p) { return fract(sin(p.x * 127.1 + p.y * 311.7) * 43758.5453); }

// Written out: the built-in smoothstep is undefined for reversed edges, which the aperture uses.
float ss(float a, float b, float x) {
    float s = clamp((x - a) / (b - a), 0.0, 1.0);
    return s * s * (3.0 - 2.0 * s);
}

vec2 path(float z) {
    return vec2(0.13 * sin(0.55 * z) + 0.05 * sin(1.1 * z + 1.3), 0.06 * sin(0.42 * z + 0.7));
}

vec2 dpath(float z) {
    return vec2(0.0715 * cos(0.55 * z) + 0.055 * cos(1.1 * z + 1.3), 0.0252 * cos(0.42 * z + 0.7));
}

float core(float d, float w) { return 1.0 - ss(w / 2.0 - 0.6, w / 2.0 + 0.6, d); }

float grid1(float x, float fw, float w) {
    float f = max(fw, 0.00001);
    float d = abs(fract(x - 0.5) - 0.5) / f;
    return core(d, w) * (1.0 - ss(0.1, 0.3, f));
}

float triGrid(vec2 q, float w) {
    float b = dot(q, vec2(0.8660254, 0.5));
    float c = dot(q, vec2(0.8660254, -0.5));
    return max(grid1(q.y, fwidth(q.y), w), max(grid1(b, fwidth(b), w), grid1(c, fwidth(c), w)));
}

// Distances to the nearest unit circle about a triangular lattice point, and to that point.
vec2 flower(vec2 P) {
    vec2 cell = floor(vec2(P.x - 0.57735027 * P.y, 1.1547005 * P.y));
    float dc = 1e9;
    float dp = 1e9;
    for (int j = -1; j <= 2; j++) {
        for (int i = -1; i <= 2; i++) {
            vec2 ij = cell + vec2(float(i), float(j));
            vec2 c = vec2(ij.x + 0.5 * ij.y, ij.y * 0.8660254);
            float r = length(P - c);
            dc = min(dc, abs(r - 1.0));
            dp = min(dp, r);
        }
    }
    return vec2(dc, dp);
}

float sideAngle(float a, float n) { return (fract(n * a + 0.5) - 0.5) * TAU / n; }

void main() {
    vec2 fc = gl_FragCoord.xy;
    vec2 p = (fc - 0.5 * vec2(RES_X, RES_Y)) / RES_Y;
    vec2 ps = p;

    float cr = cos(ROLL);
    float sr = sin(ROLL);
    p = vec2(cr * p.x - sr * p.y, sr * p.x + cr * p.y);

    vec2 p0 = p;
    float d0 = max(0.4 / max(length(p0), 0.02), 0.3);
    p = p0 - ((path(CAM_Z + d0) - path(CAM_Z)) / d0 - dpath(CAM_Z));
    float d1 = max(0.4 / max(length(p), 0.02), 0.3);
    p = p0 - ((path(CAM_Z + d1) - path(CAM_Z)) / d1 - dpath(CAM_Z));

    float sHex = ss(0.0, 1.0, clamp(SCENE, 0.0, 1.0)) * (1.0 - ss(0.0, 1.0, clamp(SCENE - 1.0, 0.0, 1.0)));
    float sWide = ss(0.0, 1.0, clamp(SCENE - 1.0, 0.0, 1.0));

    float rc = max(length(p), 0.0001);
    float a = atan(p.y, p.x) / TAU + 0.5;
    float r = rc * mix(cos(sideAngle(a, 12.0)), cos(sideAngle(a, 6.0)), sHex);

    float R = 0.40 * (1.0 + 0.5 * sWide) * (1.0 + 0.015 * sin(0.4 * T));
    float depth = R / r;
    float z = depth + DEPTH_Z;

    float a1 = a + 0.0035 * T;
    float a2 = a - 0.0050 * T;
    float s1 = abs(mix(tan(sideAngle(a1, 12.0)), tan(sideAngle(a1, 6.0)), sHex)) * R;
    float s2 = abs(mix(tan(sideAngle(a2, 12.0)), tan(sideAngle(a2, 6.0)), sHex)) * R;

    float breathe = 1.0 + 0.06 * sin(0.3 * T);
    float dens = 4.2 * breathe;
    vec2 P1 = vec2(s1, z) * dens;
    vec2 P2 = vec2(s2, 0.5 * z) * dens * 3.0;
    float px1 = max(0.7071 * length(fwidth(P1)), 0.00001);
    float px2 = max(0.7071 * length(fwidth(P2)), 0.00001);
    float lod1 = 1.0 - ss(0.05, 0.16, px1);
    float lod2 = 1.0 - ss(0.05, 0.16, px2);

    vec2 f1 = flower(P1);
    float dd = f1.x / px1;
    float flowerL = (core(dd, 1.1) + 0.22 * exp(-0.45 * dd)) * lod1;
    float seeds = core(f1.y / px1, 2.6) * lod1;
    float triL = triGrid(2.0 * P1, 1.0);
    float fine = 0.0;
    float finest = 0.0;
    if (QUALITY > 0.5) fine = core(flower(P2).x / px2, 0.9) * lod2;
    if (QUALITY > 1.5) finest = triGrid(3.0 * P2, 0.8);
    float rings = grid1(z, fwidth(z), 1.4);
    float t288 = 288.0 * a1;
    float smallTicks = grid1(t288, fwidth(t288), 1.0) * (1.0 - ss(0.0, 0.04, fract(z))) * 0.8;
    float t24 = 24.0 * a1;
    float largeTicks = grid1(t24, fwidth(t24), 1.3) * (1.0 - ss(0.0, 0.1, fract(z)));
    float tK = K * a1;
    float seams = grid1(tK, fwidth(tK), 1.0) * 0.5;

    float wFlower = mix(0.85, 0.45, sHex) * mix(1.0, 0.8, sWide);
    float wTri = mix(0.12, 0.3, sHex);
    float wFine = mix(0.35, 0.25, sHex) + 0.2 * sWide;
    float lines = flowerL * wFlower + seeds * 0.55 + triL * wTri + fine * wFine + finest * 0.16 + rings * 0.9 +
                  smallTicks + largeTicks * 0.8 + seams;

    float flow = tri(0.09 * z + 2.2 * s1 - 0.04 * T);
    float dcol = clamp(1.15 - (depth - 0.7) / 4.5, 0.0, 1.0);
    vec3 c = brand(mix(flow, dcol, 0.4));
    float fog = exp(-depth * mix(0.12, 0.09, sWide));
    float wave = 0.8 + 0.5 * pow(0.5 + 0.5 * sin(0.32 * z - 0.8 * T), 8.0);
    float nearSoft = 0.55 + 0.45 * ss(0.55, 1.5, depth);
    float gain = 0.55 + 0.95 * INTENSITY;
    vec3 col = VOID + c * lines * fog * wave * nearSoft * 0.8 * gain;
    col += mix(VIO, PINK, 0.35) * (0.05 + 0.06 * INTENSITY) * exp(-6.0 * rc);

    float openR = 1.5 * OPEN;
    float e = 8.0 * (rc - (openR - 0.14));
    float front = exp(-e * e) * OPEN * (1.0 - OPEN) * 4.0;
    col = mix(VOID, VOID + (col - VOID) * (1.0 + 1.3 * front), ss(openR, openR - 0.35, rc) * (0.15 + 0.85 * OPEN));

    float vig = ss(0.1, 0.85, length(vec2(0.6 * ps.x, ps.y)));
    col = mix(col, VOID + (col - VOID) * (0.25 + 0.75 * vig), CALM);

    col *= 1.0 - 0.3 * ss(0.6, 1.25, length(ps));

    if (MARK > 0.001) {
        vec2 m = ps / (0.42 * MARK_SCALE);
        float mr = length(m);
        float ma = atan(m.y, m.x) / TAU + 0.5;
        float f = fwidth(mr);
        float fa = fwidth(ma);
        vec3 mc = vec3(0.0);
        for (int i = 0; i < 7; i++) {
            float fi = float(i);
            float rr = 0.20 + 0.115 * fi;
            float on = ss(fi / 7.0, fi / 7.0 + 0.2, REVEAL);
            float n = 20.0 + 8.0 * fi;
            float turns = T * (0.05 + 0.02 * fi);
            float rot = (i - (i / 2) * 2) == 0 ? turns : -turns;
            float dash = fract((ma + rot) * n);
            float w = fa * n;
            float mask = ss(0.08 - w, 0.08 + w, dash) * (1.0 - ss(0.52 - w, 0.52 + w, dash));
            float off = abs(mr - rr);
            float line = 1.0 - ss(0.016 - f, 0.016 + f, off);
            float glow = 0.25 * exp(-60.0 * off);
            mc += brand(fi / 6.0) * (line * mask + glow) * on;
        }
        mc += SUN * (1.0 - ss(0.06 - f, 0.06 + f, mr)) * ss(0.0, 0.15, REVEAL);
        mc += mix(VIO, PINK, 0.4) * 0.12 * exp(-3.0 * mr) * REVEAL;
        col = mix(col, VOID + mc, MARK);
    }

    col += (hash(fc + fract(T)) - 0.5) / 255.0;
    outColor = vec4(col * FADE, 1.0);
}
)GLSL";

}  // namespace ambrelle::onboarding::TunnelShader
