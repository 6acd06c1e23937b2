// The OpenGL backend's render states and its fixed-function pipeline: one
// generated GLSL program per state key (vertex layout, lighting, fog, alpha
// test, texture stage), and the vertex layouts it reads.
#include "Host/Device/GLDevice.h"

#include <cstdio>

namespace host::gl
{
// The parts of an FVF vertex have a fixed order, so the flags alone give the offsets. Position,
// normal, diffuse colour and texture coordinate together lie at 0, 12, 24 and 28. Parts without a
// flag keep the defaults of Layout.
Layout LayoutFromFVF(uint32_t fvf)
{
    Layout l;
    int off = 0;
    if (fvf & FVF_XYZRHW)
    {
        l.position = 0;
        l.rhw = true;
        off = 16;
    }
    else if (fvf & FVF_XYZ)
    {
        l.position = 0;
        off = 12;
    }
    if (fvf & FVF_NORMAL)
    {
        l.normal = off;
        off += 12;
    }
    if (fvf & FVF_DIFFUSE)
    {
        l.colour = off;
        off += 4;
    }
    if (fvf & FVF_TEX1) l.tex = off;
    return l;
}

// The elements of an FVF vertex, for game shaders that read it.
std::vector<VertexElement> ElementsFromFVF(uint32_t fvf)
{
    // The order and sizes here must agree with LayoutFromFVF, since both describe the same vertex.
    std::vector<VertexElement> list;
    uint16_t off = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint16_t size)
    {
        // Every element is in stream 0 with usage index 0. The offset is taken before it moves on
        // by the element's size.
        list.push_back({0, off, type, 0, usage, 0});
        off = (uint16_t)(off + size);
    };
    if (fvf & FVF_XYZRHW)
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 16);
    else if (fvf & FVF_XYZ)
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 12);
    if (fvf & FVF_NORMAL) add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 12);
    if (fvf & FVF_DIFFUSE) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 4);
    if (fvf & FVF_TEX1) add(DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD, 8);
    return list;
}

// Picks out the few elements the fixed function can read. If a usage appears twice with index 0,
// the later element wins.
Layout LayoutFromDeclaration(const std::vector<VertexElement>& elements)
{
    Layout l;
    for (const VertexElement& e : elements)
    {
        // Only the first set counts here: a second colour or texture coordinate is of use to game
        // shaders alone, which match elements by usage index.
        if (e.UsageIndex != 0) continue;
        switch (e.Usage)
        {
            case DECLUSAGE_POSITION:
                l.position = e.Offset;
                // Any type other than two floats is read as three floats.
                l.positionSize = e.Type == DECLTYPE_FLOAT2 ? 2 : 3;
                break;
            case DECLUSAGE_POSITIONT:
                l.position = e.Offset;
                l.rhw = true;
                break;
            case DECLUSAGE_NORMAL:
                l.normal = e.Offset;
                break;
            case DECLUSAGE_COLOR:
                // BindLayout reads colours as four packed bytes, so a colour of another type is
                // treated as absent.
                if (e.Type == DECLTYPE_D3DCOLOR) l.colour = e.Offset;
                break;
            case DECLUSAGE_TEXCOORD:
                l.tex = e.Offset;
                break;
            default:
                break;
        }
    }
    return l;
}

namespace
{
// Factors 12 and 13 are replaced by ApplyStates before they get here, and values without a case
// become GL_ONE. As an alpha factor, 11 becomes GL_ONE, which is also what GL defines the alpha of
// GL_SRC_ALPHA_SATURATE to be.
GLenum BlendFactor(uint32_t v, bool alpha)
{
    switch (v)
    {
        case 1:
            return GL_ZERO;
        case 2:
            return GL_ONE;
        case 3:
            return GL_SRC_COLOR;
        case 4:
            return GL_ONE_MINUS_SRC_COLOR;
        case 5:
            return GL_SRC_ALPHA;
        case 6:
            return GL_ONE_MINUS_SRC_ALPHA;
        case 7:
            return GL_DST_ALPHA;
        case 8:
            return GL_ONE_MINUS_DST_ALPHA;
        case 9:
            return GL_DST_COLOR;
        case 10:
            return GL_ONE_MINUS_DST_COLOR;
        case 11:
            return alpha ? GL_ONE : GL_SRC_ALPHA_SATURATE;
        case 14:
            return GL_CONSTANT_COLOR;
        case 15:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        case 16:
            return GL_SRC1_COLOR;
        case 17:
            return GL_ONE_MINUS_SRC1_COLOR;
        default:
            return GL_ONE;
    }
}

// The table is indexed by the state's value, 1 to 8. Zero and anything above 8 let every pixel
// pass.
GLenum CompareFunc(uint32_t v)
{
    static const GLenum k[9] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return v <= 8 ? k[v] : GL_ALWAYS;
}

// Indexed like CompareFunc; zero and values above 8 leave the stencil as it is.
GLenum StencilOp(uint32_t v)
{
    static const GLenum k[9] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v <= 8 ? k[v] : GL_KEEP;
}
} // namespace

// Sends the render states to GL in one go when DrawStream finds them dirty. The depth and stencil
// choices also depend on the depth surface, so a change of surface has to set m_statesDirty just
// as a change of state does.
void GLDevice::ApplyStates()
{
    const uint32_t* r = m_rs;
    glEnable(GL_SCISSOR_TEST);
    if (r[RS_ZENABLE] && DepthAttached())
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(r[RS_ZFUNC]));
    }
    else
        glDisable(GL_DEPTH_TEST);
    // Depth is written only while the depth test is on as well. glClear obeys the scissor and the
    // write masks set in this method, so a later clear is limited by them too.
    glDepthMask(r[RS_ZWRITEENABLE] && r[RS_ZENABLE] ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, r[RS_FILLMODE] == 1   ? GL_POINT
                                     : r[RS_FILLMODE] == 2 ? GL_LINE
                                                           : GL_FILL);
    // The platform's clockwise is counter-clockwise here: rows run top-down.
    if (r[RS_CULLMODE] == 2 || r[RS_CULLMODE] == 3)
    {
        glEnable(GL_CULL_FACE);
        glCullFace(r[RS_CULLMODE] == 2 ? GL_FRONT : GL_BACK);
    }
    else
        glDisable(GL_CULL_FACE);
    if (r[RS_ALPHABLENDENABLE])
    {
        glEnable(GL_BLEND);
        // Values 12 and 13 set both factors and override the destination state: 12 becomes 5 and
        // 6, the usual alpha blend, and 13 is the same pair swapped.
        uint32_t s = r[RS_SRCBLEND], d = r[RS_DESTBLEND];
        if (s == 12) // source alpha for both
            s = 5, d = 6;
        else if (s == 13)
            s = 6, d = 5;
        // Colour and alpha factors are passed separately because BlendFactor can answer
        // differently for the two.
        glBlendFuncSeparate(BlendFactor(s, false), BlendFactor(d, false), BlendFactor(s, true),
                            BlendFactor(d, true));
        static const GLenum kOps[6] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                       GL_MIN,      GL_MAX};
        glBlendEquation(r[RS_BLENDOP] <= 5 ? kOps[r[RS_BLENDOP]] : GL_FUNC_ADD);
    }
    else
        glDisable(GL_BLEND);
    uint32_t cw = r[RS_COLORWRITEENABLE];
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha, so a value of 7 leaves the target's
    // alpha untouched.
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
    // A D16 surface has no stencil bits, so the test stays off for it whatever the state says.
    if (r[RS_STENCILENABLE] && DepthAttached() && m_depth->m_format != FMT_D16)
    {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(r[RS_STENCILFUNC]), (GLint)r[RS_STENCILREF], r[RS_STENCILMASK]);
        glStencilOp(StencilOp(r[RS_STENCILFAIL]), StencilOp(r[RS_STENCILZFAIL]),
                    StencilOp(r[RS_STENCILPASS]));
        glStencilMask(r[RS_STENCILWRITEMASK]);
    }
    else
        glDisable(GL_STENCIL_TEST);
    m_statesDirty = false;
}

// Packs the choices ProgramFor makes when it writes a shader into one number, 54 bits at present.
// A state that newly changes the generated text must be added here too, or draws would share a
// program made for another state. Values that are sent as uniforms do not belong in it.
uint64_t GLDevice::StateKey(const Layout& layout)
{
    const uint32_t* r = m_rs;
    uint64_t k = 0;
    // Moves the earlier fields up and puts the new one in the lowest bits, cutting off what does
    // not fit: after a 1, put(5, 3) gives binary 1101.
    auto put = [&k](uint64_t v, int bits) { k = (k << bits) | (v & ((1ull << bits) - 1)); };
    put(layout.rhw, 1);
    put(layout.normal >= 0, 1);
    put(layout.colour >= 0, 1);
    put(layout.tex >= 0, 1);
    bool lit = r[RS_LIGHTING] && !layout.rhw;
    // Everything about lights is zero while lighting has no effect, so unlit draws share a program
    // however the lights are set.
    put(lit, 1);
    put(lit ? m_lightMask : 0, 8);
    uint32_t pointMask = 0;
    for (int i = 0; i < 8; ++i)
        if (m_lights[i].Type == LIGHT_POINT) pointMask |= 1u << i;
    put(lit ? pointMask : 0, 8);
    put(lit && r[RS_NORMALIZENORMALS], 1);
    bool fog = r[RS_FOGENABLE] != 0;
    uint32_t table = r[RS_FOGTABLEMODE], vertex = r[RS_FOGVERTEXMODE];
    // A table mode takes precedence over the vertex mode, and zero in both means no fog even if it
    // is enabled. ProgramFor decides by the same rule.
    uint32_t fogMode = fog ? (table != 0 ? table : vertex) : 0;
    put(fogMode > 3 ? 3 : fogMode, 2);
    put(fog && table != 0, 1);
    // The range setting counts only without table fog, because the shader looks at it only then.
    put(fog && table == 0 && r[RS_RANGEFOGENABLE], 1);
    // Function 0 gets the same key as no alpha test. That holds because ProgramFor treats 0 like
    // 8, which writes no test.
    put(r[RS_ALPHATESTENABLE] ? (r[RS_ALPHAFUNC] > 8 ? 8 : r[RS_ALPHAFUNC]) : 0, 4);
    // Only whether a texture is set matters to the text; changing one texture for another keeps
    // the program.
    put(m_textures[0] != nullptr, 1);
    put(m_tss[0][TSS_COLOROP], 5);
    put(m_tss[0][TSS_COLORARG1], 3);
    put(m_tss[0][TSS_COLORARG2], 3);
    put(m_tss[0][TSS_ALPHAOP], 5);
    put(m_tss[0][TSS_ALPHAARG1], 3);
    put(m_tss[0][TSS_ALPHAARG2], 3);
    put(r[RS_SHADEMODE] == 1, 1);
    return k;
}

namespace
{
std::string Arg(uint32_t a)
{
    return a == TA_TEXTURE ? "tex" : "diff"; // diffuse and current are the same in stage 0
}

// Builds the GLSL expression for one texture stage operation, with sw adding the channels to both
// arguments. Operation 5 with tex, diff and .rgb gives min(tex.rgb*diff.rgb*2.0, 1.0). Operations
// without a case multiply the two.
std::string Op(uint32_t op, const std::string& a1, const std::string& a2, const char* sw)
{
    std::string x = a1 + sw, y = a2 + sw;
    switch (op)
    {
        case TOP_DISABLE:
            return std::string("diff") + sw;
        case TOP_SELECTARG1:
            return x;
        case TOP_SELECTARG2:
            return y;
        case 5:
            return "min(" + x + "*" + y + "*2.0, 1.0)";
        case 6:
            return "min(" + x + "*" + y + "*4.0, 1.0)";
        case 7:
            return "min(" + x + "+" + y + ", 1.0)";
        default:
            return x + "*" + y;
    }
}

// On failure the log is printed and the name returned all the same; ProgramFor deletes it after
// linking.
GLuint Compile(GLenum kind, const std::string& source)
{
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "GLDevice: shader compile failed: %s\n", log);
    }
    return s;
}
} // namespace

// Looks the program up by key, and writes, links and stores it on a miss. The text is built from
// the device's present state, so the key must come from StateKey with the same layout and no state
// change in between. Matrices, colours and light values are uniforms, so changing them needs no
// new program.
Program* GLDevice::ProgramFor(const Layout& layout, uint64_t key)
{
    auto found = m_programs.find(key);
    if (found != m_programs.end()) return &found->second;
    const uint32_t* r = m_rs;
    bool lit = r[RS_LIGHTING] && !layout.rhw;
    bool flat = r[RS_SHADEMODE] == 1;
    bool fog = r[RS_FOGENABLE] && (r[RS_FOGTABLEMODE] != 0 || r[RS_FOGVERTEXMODE] != 0);
    uint32_t fogMode = r[RS_FOGTABLEMODE] != 0 ? r[RS_FOGTABLEMODE] : r[RS_FOGVERTEXMODE];
    // The qualifier goes before vColour in both shaders, because the two declarations have to
    // match.
    std::string q = flat ? "flat " : "";
    // The attribute locations 0 to 3 are the ones BindLayout sets up.
    std::string vs =
        "#version 330 core\n"
        "layout(location=0) in vec4 aPos;\nlayout(location=1) in vec3 aNormal;\n"
        "layout(location=2) in vec4 aColour;\nlayout(location=3) in vec2 aTex;\n"
        "uniform mat4 uWVP, uWorld, uWorldView;\nuniform vec4 uViewport;\n"
        "uniform vec4 uAmbient, uMatDiffuse, uMatAmbient, uMatEmissive;\n"
        "uniform vec4 uLightDiffuse[8], uLightPosition[8], uLightDirection[8], uLightAttenuation[8];\n" +
        q + "out vec4 vColour;\nout vec2 vTex;\nout float vFog;\nvoid main() {\n  vec4 p;\n";
    // Transformed vertices arrive in pixels with 1/w in the fourth value, and a zero there counts
    // as w = 1. In an 800 by 600 viewport at the origin, (200, 150) becomes (-0.5, 0.5).
    // Multiplying by w undoes GL's later division and keeps the interpolation of colour and
    // texture perspective-correct.
    if (layout.rhw)
        vs += "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
              "  p = vec4(((aPos.x - uViewport.x) * uViewport.z) * 2.0 - 1.0,"
              " 1.0 - ((aPos.y - uViewport.y) * uViewport.w) * 2.0, aPos.z, 1.0) * w;\n";
    else
        vs += "  p = uWVP * vec4(aPos.xyz, 1.0);\n";
    // Lighting is worked out per vertex in world space, with light positions and directions used
    // as they are sent.
    if (lit)
    {
        vs += "  vec3 P = (uWorld * vec4(aPos.xyz, 1.0)).xyz;\n  vec3 N = mat3(uWorld) * aNormal;\n";
        // normalize has no defined result for a zero vector, hence the test on the length.
        if (r[RS_NORMALIZENORMALS]) vs += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
        // A colour in the vertex takes the place of the material's diffuse colour, and its alpha
        // is the one passed on.
        vs += std::string("  vec4 md = ") + (layout.colour >= 0 ? "aColour" : "uMatDiffuse") + ";\n";
        vs += "  vec3 c = uAmbient.rgb * uMatAmbient.rgb + uMatEmissive.rgb;\n";
        for (int i = 0; i < 8; ++i)
        {
            if (!(m_lightMask & (1u << i))) continue;
            std::string n = std::to_string(i);
            // A range of 0 means no limit, the divisor is kept at 1e-6 or more, and a vertex
            // exactly at the light gets nothing, which avoids dividing by a zero length.
            // Attenuation values of 0, 0.1 and 0 at distance 20 give a factor of 0.5. Lights of
            // other types shine along their direction without attenuation.
            if (m_lights[i].Type == LIGHT_POINT)
                vs += "  { vec3 d = uLightPosition[" + n +
                      "].xyz - P; float l = length(d);\n"
                      "    vec4 a = uLightAttenuation[" +
                      n +
                      "];\n"
                      "    float att = (a.w > 0.0 && l > a.w) ? 0.0 : 1.0 / max(a.x + a.y * l + a.z * l * l, "
                      "1e-6);\n"
                      "    if (l > 0.0) c += uLightDiffuse[" +
                      n + "].rgb * md.rgb * max(dot(N, d / l), 0.0) * att; }\n";
            else
                vs += "  c += uLightDiffuse[" + n +
                      "].rgb * md.rgb * max(dot(N, -normalize(uLightDirection[" + n + "].xyz)), 0.0);\n";
        }
        vs += "  vColour = vec4(clamp(c, 0.0, 1.0), md.a);\n";
    }
    else
        vs += "  vColour = aColour;\n";
    vs += "  vTex = aTex;\n";
    // The vertex shader passes on only a distance. The fog factor itself is worked out per pixel
    // in the fragment shader, for vertex fog as well as table fog.
    if (fog)
    {
        bool table = r[RS_FOGTABLEMODE] != 0;
        if (layout.rhw)
            vs += "  vFog = aPos.z;\n";
        else if (table)
            // Orthographic projections give no eye depth: the platform uses device depth then.
            vs += "  vFog = (uWVP[3][3] == 1.0 && uWVP[2][3] == 0.0) ? p.z : p.w;\n";
        else if (r[RS_RANGEFOGENABLE])
            vs += "  vFog = length((uWorldView * vec4(aPos.xyz, 1.0)).xyz);\n";
        else
            vs += "  vFog = (uWorldView * vec4(aPos.xyz, 1.0)).z;\n";
    }
    else
        vs += "  vFog = 0.0;\n";
    // Shifts the picture by half a pixel, since the platform puts pixel centres at whole numbers
    // and GL at halves: with a width of 800 that is 0.00125 of a clip space two units wide.
    // Flipping y makes rows run top-down, and depth goes from 0..w to GL's -w..w, so z = 0 becomes
    // -w.
    vs += "  p.x += p.w * uViewport.z;\n  p.y -= p.w * uViewport.w;\n"
          "  gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);\n}\n";

    std::string fs = "#version 330 core\n" + q +
                     "in vec4 vColour;\nin vec2 vTex;\nin float vFog;\nuniform sampler2D uTex0;\n"
                     "uniform vec4 uFogColour, uFogParams;\nuniform float uAlphaRef;\nout vec4 oColour;\n"
                     "void main() {\n  vec4 diff = vColour;\n";
    // Without a texture tex is white, so multiplying by it leaves the diffuse colour as it is.
    fs += m_textures[0] ? "  vec4 tex = texture(uTex0, vTex);\n" : "  vec4 tex = vec4(1.0);\n";
    // Colour and alpha have their own operation and arguments, so the output is put together from
    // two expressions. Only stage 0 is used.
    fs += "  vec4 o = vec4(" +
          Op(m_tss[0][TSS_COLOROP], Arg(m_tss[0][TSS_COLORARG1]), Arg(m_tss[0][TSS_COLORARG2]), ".rgb") +
          ", " + Op(m_tss[0][TSS_ALPHAOP], Arg(m_tss[0][TSS_ALPHAARG1]), Arg(m_tss[0][TSS_ALPHAARG2]), ".a") +
          ");\n";
    if (r[RS_ALPHATESTENABLE])
    {
        // Alpha is rounded to a whole number from 0 to 255 before the comparison. With function 5,
        // which is greater, and a reference of 128, an alpha of 0.5 rounds to 128, does not pass
        // and is discarded.
        static const char* kCmp[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        uint32_t f = r[RS_ALPHAFUNC] >= 1 && r[RS_ALPHAFUNC] <= 8 ? r[RS_ALPHAFUNC] : 8;
        if (f == 1)
            fs += "  discard;\n";
        else if (f != 8)
            fs += std::string("  if (!(floor(o.a * 255.0 + 0.5) ") + kCmp[f] + " uAlphaRef)) discard;\n";
    }
    // A factor of 1 leaves the pixel clear and 0 gives pure fog colour. Linear fog from 10 to 50
    // at distance 20 gives (50 - 20) / 40 = 0.75; equal start and end would divide by zero, so
    // they make a hard edge instead. The distance is taken without its sign, as view depth can be
    // negative.
    if (fog)
    {
        // uFogParams: start, end, density.
        if (fogMode == 1)
            fs += "  float f = exp(-uFogParams.z * abs(vFog));\n";
        else if (fogMode == 2)
            fs += "  float f = exp(-pow(uFogParams.z * abs(vFog), 2.0));\n";
        else
            fs += "  float f = uFogParams.y == uFogParams.x ? (abs(vFog) < uFogParams.x ? 1.0 : 0.0)"
                  " : (uFogParams.y - abs(vFog)) / (uFogParams.y - uFogParams.x);\n";
        // Fog changes only the colour; alpha goes through as it is.
        fs += "  o.rgb = mix(uFogColour.rgb, o.rgb, clamp(f, 0.0, 1.0));\n";
    }
    fs += "  oColour = o;\n}\n";

    Program p;
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glBindAttribLocation(p.id, 0, "aPos");
    glLinkProgram(p.id);
    // A shader attached to a program is only marked for deletion here, and goes when the program
    // is deleted.
    glDeleteShader(v);
    glDeleteShader(f);
    // Names this variant does not use give -1, which DrawStream can pass to glUniform without
    // effect, so it needs no test per variant.
    p.wvp = glGetUniformLocation(p.id, "uWVP");
    p.world = glGetUniformLocation(p.id, "uWorld");
    p.worldView = glGetUniformLocation(p.id, "uWorldView");
    p.viewport = glGetUniformLocation(p.id, "uViewport");
    p.ambient = glGetUniformLocation(p.id, "uAmbient");
    p.matDiffuse = glGetUniformLocation(p.id, "uMatDiffuse");
    p.matAmbient = glGetUniformLocation(p.id, "uMatAmbient");
    p.matEmissive = glGetUniformLocation(p.id, "uMatEmissive");
    // The name of an array gives the location of its first element, from which DrawStream fills
    // all eight. GL ignores values past the last element the program uses.
    p.lightDiffuse = glGetUniformLocation(p.id, "uLightDiffuse");
    p.lightPosition = glGetUniformLocation(p.id, "uLightPosition");
    p.lightDirection = glGetUniformLocation(p.id, "uLightDirection");
    p.lightAttenuation = glGetUniformLocation(p.id, "uLightAttenuation");
    p.fogColour = glGetUniformLocation(p.id, "uFogColour");
    p.fogParams = glGetUniformLocation(p.id, "uFogParams");
    p.alphaRef = glGetUniformLocation(p.id, "uAlphaRef");
    p.tex0 = glGetUniformLocation(p.id, "uTex0");
    return &m_programs.emplace(key, p).first->second;
}
} // namespace host::gl
