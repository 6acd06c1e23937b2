// The OpenGL backend's draw calls: vertex arrays for the fixed function and
// for game shaders, the quads' shared index buffer, samplers and texture
// stages, and the game shaders' programs and constant blocks.
#include "Host/Device/GLDevice.h"

#include <algorithm>
#include <cstdio>

namespace host::gl
{
// Every object that frees GL names makes the device's context current first:
// other windows (the debug mode's) make their own contexts current, and
// closing them leaves none.
GLVertexShader::~GLVertexShader()
{
    // Zero means no shader was ever created, so there is nothing to free and the current context
    // is left as it is.
    if (!stage.shader) return;
    stage.device->MakeCurrent();
    glDeleteShader(stage.shader);
}
GLPixelShader::~GLPixelShader()
{
    if (!stage.shader) return;
    stage.device->MakeCurrent();
    glDeleteShader(stage.shader);
}

namespace
{
// Treats both matrices as row-major for row vectors, so out applies a first and then b. The result
// is written while a and b are still being read, so out must not be the same array as either of
// them.
void Multiply(float* out, const float* a, const float* b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = s;
        }
}
} // namespace

// Keeps one vertex array per layout key and points it at the current stream. Parts the layout
// lacks are never enabled, so the shader reads the context's constant value for them.
void GLDevice::BindLayout(const Layout& layout)
{
    uint32_t key = layout.Key();
    VertexArray& va = m_vertexArrays[key];
    // The map makes an empty entry for a key it has not met, and a zero name marks it as new.
    if (va.vao == 0) glGenVertexArrays(1, &va.vao);
    glBindVertexArray(va.vao);
    // The pointers stay valid while buffer, offset and stride are the same. The draw's first
    // vertex is not part of this test: it is passed to the draw call, so drawing another range of
    // the same stream sets nothing again.
    if (va.buffer == m_stream->m_serial && va.offset == m_streamOffset && va.stride == m_streamStride) return;
    va.buffer = m_stream->m_serial;
    va.offset = m_streamOffset;
    va.stride = m_streamStride;
    // glVertexAttribPointer records whichever buffer is bound here at the time of the call, so
    // this bind has to come before the pointers are set.
    glBindBuffer(GL_ARRAY_BUFFER, m_stream->m_buffer);
    // With a buffer bound, GL takes the pointer as a byte offset into it: a stream offset of 64
    // and an element at 12 give 76.
    auto at = [&](int offset)
    { return reinterpret_cast<const void*>((uintptr_t)(m_streamOffset + (uint32_t)offset)); };
    GLsizei stride = (GLsizei)m_streamStride;
    if (layout.position >= 0)
    {
        glEnableVertexAttribArray(0);
        // Transformed positions carry a fourth float, which the shader needs to get w. With two or
        // three floats GL fills in the rest, z as 0 and w as 1.
        glVertexAttribPointer(0, layout.rhw ? 4 : layout.positionSize, GL_FLOAT, GL_FALSE, stride,
                              at(layout.position));
    }
    if (layout.normal >= 0)
    {
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(layout.normal));
    }
    if (layout.colour >= 0)
    {
        glEnableVertexAttribArray(2);
        // The colour is a 32-bit ARGB value, which lies in memory as blue, green, red, alpha.
        // GL_BGRA puts the channels in order, and normalising maps 0 to 255 onto 0 to 1.
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(layout.colour));
    }
    if (layout.tex >= 0)
    {
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(layout.tex));
    }
}

// Works in three steps of different frequency: matching shader inputs to vertex elements once per
// pair of shader and vertex format, setting pointers when the stream changes, and setting
// constants for inputs without data at each draw.
void GLDevice::BindShaderInputs()
{
    // The top bit marks a key made from an FVF code, which keeps it apart from the declarations'
    // serials: an FVF of 0x12 gives 0x8000000000000012.
    uint64_t source = m_declaration ? m_declaration->m_serial : (uint64_t)m_fvf | 1ull << 63;
    ShaderArray& sa = m_shaderArrays[{m_vs->stage.serial, source}];
    VertexArray& va = sa.arrays;
    if (va.vao == 0)
    {
        glGenVertexArrays(1, &va.vao);
        std::vector<VertexElement> fvfElements;
        if (!m_declaration) fvfElements = ElementsFromFVF(m_fvf);
        const std::vector<VertexElement>& elements = m_declaration ? m_declaration->m_elements : fvfElements;
        for (const ShaderInput& in : m_vs->stage.code.inputs)
        {
            const VertexElement* e = nullptr;
            // Only elements of stream 0 can match, as one stream is bound. The first element with
            // the right usage and index wins over later duplicates.
            for (const VertexElement& x : elements)
                if (x.Stream == 0 && x.Usage == in.usage && x.UsageIndex == in.usageIndex)
                {
                    e = &x;
                    break;
                }
            // The starting values describe four plain bytes, which is already right for
            // DECLTYPE_UBYTE4. The branches below change them for the other types or mark the
            // input as not fed.
            InputArray a{in.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, in.integer != 0, e ? e->Offset : 0u, 4};
            bool fed = e != nullptr;
            // The float types are numbered from 0, so the type gives the size: DECLTYPE_FLOAT3 is
            // 2, which makes three components and 12 bytes. Floats cannot feed an integer input. A
            // colour read by an integer input keeps its four raw bytes, because GL_BGRA is allowed
            // only with normalising.
            if (fed && e->Type <= DECLTYPE_FLOAT4)
                a.size = e->Type + 1, a.type = GL_FLOAT, a.bytes = 4u * (uint32_t)a.size, fed = !a.integer;
            else if (fed && e->Type == DECLTYPE_D3DCOLOR && !a.integer)
                a.size = GL_BGRA, a.normalised = GL_TRUE;
            else if (fed && e->Type != DECLTYPE_UBYTE4 && e->Type != DECLTYPE_D3DCOLOR)
                fed = false;
            // An input that is not stored here is found missing in the loop over all inputs below,
            // and gets a constant instead.
            if (fed) sa.fed.push_back(a);
        }
    }
    glBindVertexArray(va.vao);
    // The stride decides which elements fit inside a vertex, so the list of unfed inputs is built
    // again together with the pointers. The same shader and declaration can feed an input with one
    // stride and not with another.
    if (va.buffer != m_stream->m_serial || va.offset != m_streamOffset || va.stride != m_streamStride)
    {
        va.buffer = m_stream->m_serial;
        va.offset = m_streamOffset;
        va.stride = m_streamStride;
        glBindBuffer(GL_ARRAY_BUFFER, m_stream->m_buffer);
        sa.unfed.clear();
        for (const ShaderInput& in : m_vs->stage.code.inputs)
        {
            const InputArray* a = nullptr;
            for (const InputArray& x : sa.fed)
                if (x.location == in.location) a = &x;
            // An element reaching past the vertex would read past the buffer's end.
            if (a && a->offset + a->bytes <= m_streamStride)
            {
                glEnableVertexAttribArray(a->location);
                const void* at = reinterpret_cast<const void*>((uintptr_t)(m_streamOffset + a->offset));
                if (a->integer)
                    glVertexAttribIPointer(a->location, a->size, a->type, (GLsizei)m_streamStride, at);
                else
                    glVertexAttribPointer(a->location, a->size, a->type, a->normalised,
                                          (GLsizei)m_streamStride, at);
                continue;
            }
            // An earlier, larger stride may have enabled this location in the same vertex array.
            // Once disabled, the input reads the context's constant value.
            glDisableVertexAttribArray(in.location);
            // Locations 1 to 3 keep the fixed function's constants, which suit
            // the normal, colour and texture coordinate the shaders put there.
            if (in.location > 3 && in.location < 16)
                sa.unfed.push_back({in.location, in.integer                    ? (uint8_t)(2 + in.integer)
                                                 : in.usage == DECLUSAGE_COLOR ? (uint8_t)1
                                                                               : (uint8_t)2});
        }
    }
    // Constant attribute values belong to the context and not to the vertex array, so another
    // shader may have changed them since. This runs at each draw, and m_constantKinds holds what
    // was set last to skip calls that would change nothing.
    for (const auto& [location, kind] : sa.unfed)
    {
        if (m_constantKinds[location] == kind) continue;
        m_constantKinds[location] = kind;
        if (kind == 1)
            glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
        else if (kind == 2)
            glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
        else if (kind == 3)
            glVertexAttribI4i(location, 0, 0, 0, 0);
        else
            glVertexAttribI4ui(location, 0, 0, 0, 0);
    }
}

namespace
{
// Modes without a case of their own, plain wrapping among them, come out as GL_REPEAT.
GLint AddressMode(uint32_t v)
{
    switch (v)
    {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case 4:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}
} // namespace

// Draws from the vertex array bound by the caller. A negative diagonal draws the vertices as they
// come; 0 or 1 takes them in fours and picks which index table splits each quad into two
// triangles. Here count is in vertices, not in quads.
void GLDevice::Draw(GLenum mode, GLint first, GLsizei count, int diagonal)
{
    // Vertices are counted across draws, and the queued work is handed to the driver once this
    // many have gathered, so it does not wait for the end of the frame.
    constexpr uint32_t kFlushVertices = 16384;
    if (diagonal < 0)
        glDrawArrays(mode, first, count);
    else
    {
        // Built at the first quad draw and then shared by all vertex arrays. It holds two tables
        // one after the other: the first cuts each quad from corner 0 to 2, the second from 1 to
        // 3.
        if (m_quadIndices == 0)
        {
            static const uint16_t kOrder[2][6] = {{0, 1, 2, 2, 3, 0}, {0, 1, 3, 1, 2, 3}};
            std::vector<uint16_t> indices((size_t)2 * kQuadsPerDraw * 6);
            for (size_t d = 0, i = 0; d < 2; ++d)
                for (uint32_t q = 0; q < kQuadsPerDraw; ++q)
                    for (uint16_t k : kOrder[d])
                        indices[i++] = (uint16_t)(q * 4 + k);
            glGenBuffers(1, &m_quadIndices);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 2), indices.data(),
                         GL_STATIC_DRAW);
        }
        // The element buffer binding belongs to the vertex array bound now.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndices);
        // A table is kQuadsPerDraw * 6 indices of two bytes each. Diagonal 0 starts at byte 0 and
        // diagonal 1 right after the first table.
        const uintptr_t table = (uintptr_t)diagonal * kQuadsPerDraw * 6 * sizeof(uint16_t);
        // Vertices left over after the last full quad are not drawn. Larger counts are split into
        // runs of kQuadsPerDraw, each starting at index 0 again: the base vertex moves on by n *
        // 4, so index 23 with a base of 100 reads vertex 123.
        for (GLsizei quads = count / 4; quads > 0;)
        {
            const GLsizei n = quads > (GLsizei)kQuadsPerDraw ? (GLsizei)kQuadsPerDraw : quads;
            glDrawElementsBaseVertex(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(table), first);
            first += n * 4;
            quads -= n;
        }
    }
    m_unflushedVertices += (uint32_t)count;
    if (m_unflushedVertices >= kFlushVertices)
    {
        HandOver();
        m_unflushedVertices = 0;
    }
}

// Queues a pair of sync objects for the work so far, then drops the pairs that are no longer
// needed. Only asked is polled; held is kept unqueried until a later pair is seen done.
void GLDevice::HandOver()
{
    // Each sync object flushes the work queued and takes the driver's signal
    // of its end; the second, made with nothing queued between, takes the same.
    const HandedOver h{glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0),
                       glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)};
    // Either one may have failed alone. glDeleteSync ignores null, so both can be passed without a
    // test.
    if (h.held == nullptr || h.asked == nullptr)
    {
        // None to be had: the work is handed over all the same.
        glDeleteSync(h.held);
        glDeleteSync(h.asked);
        glFlush();
        return;
    }
    m_handedOver.push_back(h);
    // Work ends in the order it was handed over: once one is seen done, the
    // driver has finished signalling every one before it, which can go.
    for (size_t i = m_handedOver.size(); i-- > 0;)
    {
        // A timeout of zero only asks for the state, so this does not block the calling thread.
        const GLenum state = glClientWaitSync(m_handedOver[i].asked, 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) continue;
        for (size_t k = 0; k < i; ++k)
        {
            glDeleteSync(m_handedOver[k].asked);
            glDeleteSync(m_handedOver[k].held);
        }
        m_handedOver.erase(m_handedOver.begin(), m_handedOver.begin() + (std::ptrdiff_t)i);
        break;
    }
}

// Turns a count of primitives into a count of vertices and leaves the rest to DrawStream. Ten
// triangles read 30 vertices as a list but 12 as a strip or a fan. The start is a vertex number,
// not a primitive number.
HRESULT GLDevice::DrawPrimitive(uint32_t type, uint32_t start, uint32_t count)
{
    if (!m_stream || m_streamStride == 0 || count == 0) return D3DERR_INVALIDCALL;
    uint32_t vertices;
    GLenum mode;
    switch (type)
    {
        case PT_LINELIST:
            vertices = count * 2, mode = GL_LINES;
            break;
        case PT_LINESTRIP:
            vertices = count + 1, mode = GL_LINE_STRIP;
            break;
        case PT_TRIANGLELIST:
            vertices = count * 3, mode = GL_TRIANGLES;
            break;
        case PT_TRIANGLESTRIP:
            vertices = count + 2, mode = GL_TRIANGLE_STRIP;
            break;
        case PT_TRIANGLEFAN:
            vertices = count + 2, mode = GL_TRIANGLE_FAN;
            break;
        default:
            vertices = count, mode = GL_POINTS;
            break;
    }
    return DrawStream(mode, start, vertices, -1);
}

HRESULT GLDevice::DrawQuads(uint32_t diagonal, uint32_t start, uint32_t count)
{
    if (!m_stream || m_streamStride == 0 || count == 0 || diagonal > QUAD_DIAGONAL_13)
        return D3DERR_INVALIDCALL;
    // Four times the count must fit in 32 bits: 0x3FFFFFFF gives 0xFFFFFFFC, while one more would
    // wrap to 0 and pass DrawStream's range check as an empty draw.
    if (count > 0x3FFFFFFFu) return D3DERR_INVALIDCALL;
    return DrawStream(GL_TRIANGLES, start, count * 4, (int)diagonal);
}

// The common path of DrawPrimitive and DrawQuads, which have already made sure that there is a
// stream with a stride above zero. It refuses bad ranges before touching GL, then brings the
// device's state up to date, picks a game's or a generated program, and draws.
HRESULT GLDevice::DrawStream(GLenum mode, uint32_t start, uint32_t vertices, int diagonal)
{
    // Worked out in 64 bits so that large arguments cannot wrap. With offset 0, start 100, a
    // stride of 24 and 36 vertices, the range is bytes 2400 to 3264.
    uint64_t from = (uint64_t)m_streamOffset + (uint64_t)start * m_streamStride;
    uint64_t to = from + (uint64_t)vertices * m_streamStride;
    if (to > m_stream->m_length) return D3DERR_INVALIDCALL;
    Layout layout = m_declaration ? LayoutFromDeclaration(m_declaration->m_elements) : LayoutFromFVF(m_fvf);
    // A layout without a position is refused even when game shaders are set.
    if (layout.position < 0) return D3DERR_INVALIDCALL;
    MakeCurrent();
    const bool depthTest = m_rs[RS_ZENABLE] || m_rs[RS_STENCILENABLE];
    // A postponed depth clear has to happen before a draw that tests against the buffer. A draw
    // that tests neither depth nor stencil leaves it pending.
    if (m_depth && m_depth->m_pendingClear && depthTest) ClearPendingDepth(m_depth);
    float wv[16], wvp[16];
    // World, then view, then projection, in row-vector order. The matrices are uploaded
    // untransposed below, so their rows become GLSL's columns and the shader can write uWVP *
    // position.
    Multiply(wv, m_world, m_view);
    Multiply(wvp, wv, m_projection);
    BindDrawFramebuffer();
    if (m_viewportDirty) ApplyViewport();
    if (m_statesDirty) ApplyStates();
    // Game shaders run only as a pair and only for untransformed vertices. Everything else, and a
    // pair that does not link, goes on to the generated program below.
    if (m_vs && m_ps && !layout.rhw)
    {
        if (UseUserProgram())
        {
            BindStages();
            m_stream->Prepare();
            BindShaderInputs();
            Draw(mode, (GLint)start, (GLsizei)vertices, diagonal);
            return D3D_OK;
        }
    }
    Program* p = ProgramFor(layout, StateKey(layout));
    glUseProgram(p->id);
    // Uniform values belong to the program, and another one may have been used since, so they are
    // all sent again. A uniform the linker dropped has location -1, which these calls ignore.
    glUniformMatrix4fv(p->wvp, 1, GL_FALSE, wvp);
    glUniformMatrix4fv(p->world, 1, GL_FALSE, m_world);
    glUniformMatrix4fv(p->worldView, 1, GL_FALSE, wv);
    // The reciprocals let the shader turn pixels into clip units by multiplying: a width of 800
    // gives 0.00125.
    glUniform4f(p->viewport, (float)m_viewport.X, (float)m_viewport.Y, 1.0f / (float)m_viewport.Width,
                1.0f / (float)m_viewport.Height);
    if (m_rs[RS_LIGHTING])
    {
        uint32_t a = m_rs[RS_AMBIENT];
        // The colour is packed as ARGB: 0x80FF4000 gives red 1.0, green about 0.25, blue 0 and
        // alpha about 0.5.
        glUniform4f(p->ambient, (float)((a >> 16) & 255) / 255.0f, (float)((a >> 8) & 255) / 255.0f,
                    (float)(a & 255) / 255.0f, (float)(a >> 24) / 255.0f);
        glUniform4fv(p->matDiffuse, 1, &m_material.Diffuse.r);
        glUniform4fv(p->matAmbient, 1, &m_material.Ambient.r);
        glUniform4fv(p->matEmissive, 1, &m_material.Emissive.r);
        float diffuse[32], position[32], direction[32], attenuation[32];
        // All eight lights are sent, whether on or off; the generated program has code only for
        // those in m_lightMask. The range travels as the fourth attenuation value.
        for (int i = 0; i < 8; ++i)
        {
            const Light& l = m_lights[i];
            std::memcpy(diffuse + i * 4, &l.Diffuse.r, 16);
            float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            float dir[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
            float att[4] = {l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Range};
            std::memcpy(position + i * 4, pos, 16);
            std::memcpy(direction + i * 4, dir, 16);
            std::memcpy(attenuation + i * 4, att, 16);
        }
        glUniform4fv(p->lightDiffuse, 8, diffuse);
        glUniform4fv(p->lightPosition, 8, position);
        glUniform4fv(p->lightDirection, 8, direction);
        glUniform4fv(p->lightAttenuation, 8, attenuation);
    }
    uint32_t fc = m_rs[RS_FOGCOLOR];
    glUniform4f(p->fogColour, (float)((fc >> 16) & 255) / 255.0f, (float)((fc >> 8) & 255) / 255.0f,
                (float)(fc & 255) / 255.0f, 1.0f);
    float fogStart, fogEnd, density;
    // These states hold the bits of a float in an integer. Copying the bytes keeps the value,
    // where a cast would turn 0x3F800000 into 1065353216 instead of 1.0.
    std::memcpy(&fogStart, &m_rs[RS_FOGSTART], 4);
    std::memcpy(&fogEnd, &m_rs[RS_FOGEND], 4);
    std::memcpy(&density, &m_rs[RS_FOGDENSITY], 4);
    glUniform4f(p->fogParams, fogStart, fogEnd, density, 0.0f);
    // The reference stays on the 0 to 255 scale, because the generated shader scales the pixel's
    // alpha up to it before comparing.
    glUniform1f(p->alphaRef, (float)(m_rs[RS_ALPHAREF] & 255));
    glUniform1i(p->tex0, 0);
    BindStages();
    m_stream->Prepare();
    BindLayout(layout);
    Draw(mode, (GLint)start, (GLsizei)vertices, diagonal);
    return D3D_OK;
}

// Brings samplers and textures of the eight stages up to date, touching only stages whose dirty
// bit is set. Stage n is texture unit n, which UseUserProgram relies on when it sets the sampler
// uniforms.
void GLDevice::BindStages()
{
    for (uint32_t stage = 0; stage < 8; ++stage)
    {
        if (m_samplerDirty & (1u << stage))
        {
            const uint32_t* s = m_samp[stage];
            GLuint id = m_samplers[stage];
            glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER,
                                s[SAMP_MAGFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            // GL joins the minifying and the mipmap filter in one value. Without a mipmap filter
            // only the base level is read; linear minifying with a point mipmap filter gives
            // GL_LINEAR_MIPMAP_NEAREST. Filters above TEXF_LINEAR count as linear.
            bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
            GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
            if (s[SAMP_MIPFILTER] == TEXF_POINT)
                min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (s[SAMP_MIPFILTER] >= TEXF_LINEAR)
                min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameteri(id, GL_TEXTURE_WRAP_S, AddressMode(s[SAMP_ADDRESSU]));
            glSamplerParameteri(id, GL_TEXTURE_WRAP_T, AddressMode(s[SAMP_ADDRESSV]));
            glBindSampler(stage, id);
        }
        if (m_textureDirty & (1u << stage))
        {
            glActiveTexture(GL_TEXTURE0 + stage);
            glBindTexture(GL_TEXTURE_2D, m_textures[stage] ? m_textures[stage]->m_texture : 0);
        }
    }
    // Unit 0 is left active, so a later glBindTexture that names no unit acts on stage 0.
    glActiveTexture(GL_TEXTURE0);
    m_samplerDirty = m_textureDirty = 0;
}

// Fills everything in out except its device, which the destructors above need. On failure the log
// is printed and false returned, but the shader name stays in out and still has to be freed.
bool GLDevice::CompileStage(const ShaderCode& code, GLStage* out)
{
    MakeCurrent();
    out->code = code;
    // Serials come from a counter, while GL may hand out a deleted name again. The program and
    // vertex array maps use them as keys, so an entry left by a dead shader cannot match a new
    // one.
    out->serial = m_nextSerial++;
    out->shader = glCreateShader(code.vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = code.glsl.c_str();
    glShaderSource(out->shader, 1, &text, nullptr);
    glCompileShader(out->shader);
    GLint ok = 0;
    glGetShaderiv(out->shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[2048];
        glGetShaderInfoLog(out->shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "GLDevice: game shader compile failed: %s\n", log);
    }
    return ok != 0;
}

// Finds or links the program for the current pair of shaders, makes it current and loads its
// constants. Both shaders must be set. Null means the pair does not link.
UserProgram* GLDevice::UseUserProgram()
{
    const GLStage* stages[2] = {&m_vs->stage, &m_ps->stage};
    // The vertex shader's serial fills the upper half: serials 3 and 7 give 0x300000007.
    uint64_t key = stages[0]->serial << 32 | stages[1]->serial;
    auto found = m_userPrograms.find(key);
    if (found == m_userPrograms.end())
    {
        UserProgram up;
        GLuint id = glCreateProgram();
        glAttachShader(id, stages[0]->shader);
        glAttachShader(id, stages[1]->shader);
        glLinkProgram(id);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            char log[2048];
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            std::fprintf(stderr, "GLDevice: game shader link failed: %s\n", log);
            // The entry is stored with id 0 all the same, so a pair that failed is not linked
            // again at each draw.
            glDeleteProgram(id);
        }
        else
        {
            up.id = id;
            // glUniform1i writes to the program in use, so it has to be current before the
            // samplers are set.
            glUseProgram(id);
            up.halfPixel = glGetUniformLocation(id, "zk_HalfPixel");
            // k is 0 for the vertex shader and 1 for the pixel shader, and is also the binding
            // point of the stage's constant block. The loop at the end binds the buffers to the
            // same numbers.
            for (int k = 0; k < 2; ++k)
            {
                const ShaderCode& c = stages[k]->code;
                if (!c.blockName.empty())
                {
                    up.block[k] = glGetUniformBlockIndex(id, c.blockName.c_str());
                    if (up.block[k] != GL_INVALID_INDEX) glUniformBlockBinding(id, up.block[k], (GLuint)k);
                }
                for (const ShaderConstantSlot& slot : c.constants)
                    if (slot.registerSet == REGSET_SAMPLER)
                    {
                        // Each sampler reads the unit with its register's number. The program
                        // keeps the value, so once after linking is enough.
                        GLint at = glGetUniformLocation(id, slot.glslName.c_str());
                        if (at >= 0) glUniform1i(at, (GLint)slot.registerIndex);
                    }
            }
        }
        found = m_userPrograms.emplace(key, up).first;
    }
    UserProgram* up = &found->second;
    if (up->id == 0) return nullptr;
    glUseProgram(up->id);
    // Clip space is two units wide, so half a pixel is 1 / Width. It is set at each draw because
    // the viewport can change while the program stays.
    glUniform2f(up->halfPixel, 1.0f / (float)m_viewport.Width, 1.0f / (float)m_viewport.Height);
    if (m_constantBuffers[0] == 0) glGenBuffers(2, m_constantBuffers);
    for (int k = 0; k < 2; ++k)
    {
        if (up->block[k] == GL_INVALID_INDEX) continue;
        // The two buffers are shared by all programs, so their contents are replaced at each draw.
        // glBufferData gives the buffer a new store, and draws already queued keep reading the old
        // one.
        m_constants[k].FillBlock(stages[k]->code, m_blockBytes);
        glBindBuffer(GL_UNIFORM_BUFFER, m_constantBuffers[k]);
        glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)m_blockBytes.size(), m_blockBytes.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, (GLuint)k, m_constantBuffers[k]);
    }
    return up;
}
} // namespace host::gl
