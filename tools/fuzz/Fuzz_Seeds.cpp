// Writes the seed corpus of every fuzz target into <dir>/<target>/: game
// files with every chunk kind the test-support writer makes, assembled
// bytecode, script sources, a saved game, data-structure texts, streams,
// a bitmap and an ini text. The seeds are made by this code base, so they
// follow its formats exactly and start each target on meaningful inputs.
#include "Fuzz_Builtins.h"
#include "Fuzz_MediaSeeds.h"
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Priority.h"
#include "DS/DS_Stack.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "Platform/Platform_Stream.h"
#include "Sprite/Sprite_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run_Game.h"
#include "Run/Run_Save.h"
#include "Run/Run_State.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/GameFileWriter.h"
#include "support/GameFileWriter_Path.h"
#include "support/GameFileSprites.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_Game.h"
#include "support/Test_Assembler.h"

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// Set once in main before any seed is written. Both Put functions build their paths from it, and
// MediaSeeds receives it as its folder for scratch files.
std::string g_Root;

// Writes one seed as a file of its own, making the target's folder on first use. A second seed
// with the same target and name replaces the first, so names must differ within a target. Where a
// function pointer of this shape is expected, as in MediaSeeds, the compiler picks this overload.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(g_Root + "/" + target);
    std::ofstream f(g_Root + "/" + target + "/" + name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// For targets whose input starts with a byte that picks how the rest is read. The text follows
// without a closing zero: the call with 1 and "00FF7a3B" writes nine bytes, 01 and then the eight
// characters.
void Put(const std::string& target, const std::string& name, uint8_t first, const std::string& text)
{
    std::vector<uint8_t> bytes{first};
    bytes.insert(bytes.end(), text.begin(), text.end());
    Put(target, name, bytes);
}

// The stream's position serves as its length, so call this right after the last write; a stream
// moved back to its start would give no bytes.
std::vector<uint8_t> Bytes(const CStream& s)
{
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetPosition());
}

// Makes three game files: a rich one and a tiny one through BuildGame, which starts from script
// sources, and one put together chunk by chunk with GameFileWriter for the old layout.
void GameFiles()
{
    GameSource g;
    g.scripts = {{"scr_add", "return argument0 + argument1;"},
                 {"scr_text", "var s; s = argument0 + \"!\"; return s;"}};
    // The event code is chosen for its statements: between them the two objects use with, switch,
    // repeat, for, continue and exit, array and alarm writes, and calls of both scripts above.
    g.objects = {{"obj_a",
                  false,
                  false,
                  true,
                  0,
                  -1,
                  {{0, 0, "x = 1; arr[3] = scr_add(2, 3); with (obj_b) y = 2;"},
                   {3, 0, "switch (x) { case 1: x += 1; break; default: x = 0; } repeat (2) y += 1;"},
                   {2, 0, "for (i = 0; i < 3; i += 1) { if (i == 1) continue; } alarm[0] = 5;"}}},
                 {"obj_b", true, true, true, -5, 0, {{0, 0, "global.g = scr_text(4); exit;"}}}};
    RoomSource r;
    r.name = "room0";
    r.code = "do { z = 1; } until (true); while (false) {}";
    r.instances = {{0, 10, 20, "x = 3;", 0}, {1, 30, 40, "", 0}};
    RoomSource r2;
    r2.name = "room1";
    r2.persistent = true;
    g.rooms = {r, r2};
    // Adds the resource chunks that GameSource does not spell itself. The std::nullopt entries
    // leave gaps in the sprite and background tables, so the seed also holds slots without a
    // resource.
    g.addChunks = [](GameFileWriter& w)
    {
        AddPaths(w, {PathInfo{true, "path0", 0, 1, 4, {{0, 0, 100}, {10, 5, 50}}}});
        AddTimeLines(w, {TimeLineInfo{true, "timeline0", {{0, -1, "", false}}}});
        w.AddTexturePages({0, 1});
        w.AddTextures({{0, {1, 2, 3, 4}}});
        SpriteInfo sprite = SpriteFromRows("spr0", {"#.", ".#"});
        // Refers to the two texture pages added above by index, with a -1 between them for an
        // entry that names no page.
        sprite.pages = {0, -1, 1};
        AddSprites(w, {sprite, std::nullopt});
        AddBackgrounds(w, {BackgroundInfo{"bg0", 1, 0, 1, 1}, std::nullopt, BackgroundInfo{"bg2"}});
    };
    std::vector<uint8_t> file;
    std::string error;
    // A game that fails to build is reported and left out, and the seeds after it are still
    // written.
    if (BuildGame(g, &file, &error))
        Put("gamefile", "game_rich", file);
    else
        std::fprintf(stderr, "seed game: %s\n", error.c_str());
    GameSource small;
    RoomSource only;
    only.name = "room0";
    only.code = "game_end();";
    small.rooms = {only};
    if (BuildGame(small, &file, &error)) Put("gamefile", "game_small", file);
    // The options in their old layout and a header of version 7.
    GameFileWriter w;
    GameHeaderInfo h;
    h.version = 7;
    h.tag = "GEN7";
    GameOptionsInfo o;
    o.oldLayout = true;
    o.constants = {{"VersionMajor", "1"}};
    w.AddOneRoomHeader(h, o);
    AddRooms(w, {RoomInfo{}}, false, true);
    Put("gamefile", "game_v7", w.Build());
}

// Assembles small programs without a loaded game. The three resolvers of the context stand in for
// the game's name tables and hand out fixed numbers.
void Bytecode()
{
    AsmContext ctx;
    ctx.resolveVariable = [](const std::string& n)
    {
        // Built-in variables win over made-up names. Any other name takes its number from its
        // second character, so "u2" becomes 100002, and a name of one character becomes 100000.
        int id = BuiltinVar_Find(n.c_str());
        if (id >= 0) return id;
        return 100000 + (n.size() > 1 ? (n[1] - '0') : 0); // u0 .. u7
    };
    ctx.resolveString = [](const std::string& t) { return t == "text" ? 2 : 1; };
    ctx.resolveFunction = [](const std::string&) { return 0; };
    // Each program aims at one shape of code: a counting loop, string addition, array access, a
    // pushenv loop, a switch that keeps its value on the stack, a call with conversions, and
    // 64-bit numbers. The first loop adds 1 to local.u0 until it is no longer below 10, so it runs
    // ten times. The last runs 39 rounds, for local.u1 from 1 to 39, and its global index,
    // local.u1 * 32000, reaches 1248000.
    const char* programs[] = {
        "push.e 0\npop.v.i local.u0\nL: push.v local.u0\npush.e 1\nadd.i.v\npop.v.v local.u0\npush.v "
        "local.u0\npush.e 10\nslt.i.v\nbt L\n",
        "push.s \"text\"\nconv.s.v\ndup.v 0\nadd.v.v\npop.v.v global.u1\npush.v global.u1\n",
        "push.e 3\nconv.i.v\npush.e 2\npush.e 1\npop.v.v self.u2[]\npush.e 2\npush.v self.u2[]\n",
        "push.e -3\npushenv E\nS: push.e 1\npopz.i\nE: popenv S\n",
        "push.e 1\nconv.i.v\nS: dup.v 0\npush.e 1\nseq.i.v\nbt C\nb D\nC: b S\nD: popz.v\n",
        "push.d 2.5\nconv.d.v\ncall.i f 1\npush.e 7\nconv.i.d\nconv.d.v\nadd.v.v\nret.v\n",
        "push.e 5\nbreak 65535\npopz.i\npush.l 3000000000\nconv.l.d\nneg.d\nconv.d.v\n",
        // Arrays stored into their own elements, local and global, by one index and two.
        "push.e 0\npush.e -7\npush.e 0\npop.v.i local.u0[]\npush.e 1\npop.v.i local.u1\n"
        "L: push.v local.u1\npush.e 40\nslt.i.v\nbf E\n"
        "push.v local.u0\npush.e -7\npush.v local.u1\nconv.v.i\npop.v.v local.u0[]\n"
        "push.v global.u2\npush.e -5\npush.v local.u1\nconv.v.i\npush.i 32000\nmul.i.i\npop.v.v global.u2[]\n"
        "push.v local.u1\npush.e 1\nadd.i.v\npop.v.v local.u1\nb L\n"
        "E: push.v local.u0\nret.v\n",
    };
    // Counts only programs that assembled, so the file names stay consecutive; a program that
    // fails moves the names of those after it down by one.
    int n = 0;
    for (const char* p : programs)
    {
        AsmResult a = Assemble(p, ctx);
        if (a.ok)
            Put("bytecode", "code" + std::to_string(n++), a.code);
        else
            std::fprintf(stderr, "seed code: %s\n", a.error.c_str());
    }
}

// Writes each source twice, once behind byte 0 and once behind byte 2, so that both ways of
// reading it start from the same text. Byte 1 goes with a lone expression instead of statements.
void Sources()
{
    const char* programs[] = {
        "var a, b; a = 1; b = a + 2 * 3; if (a < b) { a = b; } else a = 0;",
        "s = \"abc\" + \"12\"; arr[2, 3] = 4; n = s + s; show_debug_message(n);",
        "switch (x) { case 1: case 2: y = 1; break; default: y = 2; }",
        "i = 0; while (i < 10) { i += 1; switch (i) { case 3: continue; } }",
        "repeat (3) { with (all) { x += 1; } } exit;",
        "globalvar gv; gv = 5; return gv * 2;",
        "a = $FF | 1 & 3 ^ ~2 << 1 >> 1; b = !(a == 2) && a != 3 || a >= 4;",
    };
    int n = 0;
    for (const char* p : programs)
    {
        Put("compiler", "program" + std::to_string(n), 0, p);
        // The number moves on only here, after the second file, so program3 and tree3 hold the
        // same source.
        Put("compiler", "tree" + std::to_string(n++), 2, p);
    }
    Put("compiler", "expression", 1, "1 + 2 * (3 - x) / 4 mod 5 div 2");
}

// Builds the least running state worth saving by hand: two kept room slots with a persistent room
// in the first, one instance in it and one user global. It then saves to a buffer and takes
// everything down again, so that the seeds made later do not see this state.
void SavedGame()
{
    Run_InitGlobals();
    Variable_Global_Init();
    Run_SetKeptRoomCount(2);
    CRoom* room = new CRoom();
    room->m_persistent = true;
    g_RunState.keptRooms[0] = room;
    g_RunState.roomIndex = 0;
    Run_Room = room;
    CInstance* inst = new CInstance(10.0f, 20.0f, 100001, 0, false);
    // The instance is entered both in the room's active list and in the instance hash, since the
    // two are separate ways to reach it.
    room->m_Active.InsertByDepth(inst);
    Instance_AddToHash(inst);
    SValue v;
    Value_SetReal(&v, 7);
    Variable_Global_Set(Variable_AddUserName("seed_global"), ARRAY_INDEX_NONE, &v);
    Buffer_Standard saved(0, 1, 1);
    Run_SaveGameToBuffer(&saved);
    Put("savegame", "save", std::vector<uint8_t>(saved.m_pData, saved.m_pData + saved.m_UsedSize));
    Run_Room = room;
    delete room;
    // Clears the slot before the kept room count drops to 0, so that nothing reaches the deleted
    // room through the table; Run_Room is cleared for the same reason.
    g_RunState.keptRooms[0] = nullptr;
    Run_Room = nullptr;
    Run_SetKeptRoomCount(0);
    Instance_DeleteAll();
    Run_FreeGlobals();
}

// Two upper-case digits for each byte written to the stream, the high half first: 0x2F gives "2F".
// An empty stream gives an empty text.
std::string Hex(const CStream& s)
{
    static const char* d = "0123456789ABCDEF";
    std::string t;
    for (int32_t i = 0; i < s.GetPosition(); ++i)
    {
        t += d[s.GetBuffer()[i] >> 4];
        t += d[s.GetBuffer()[i] & 15];
    }
    return t;
}

// One text for each kind of container, behind the byte that picks it: 0 list, 1 map, 2 grid, 3
// priority queue, 4 stack, 5 queue. All but the map are the hex form of what Write puts in a
// stream. The priority queue, stack and queue are left empty, so their seeds show the form with no
// elements.
void DsTexts()
{
    SValue one, text;
    Value_SetReal(&one, 1.5);
    Value_SetString(&text, "word");
    CDS_List l;
    l.Add(&one);
    l.Add(&text);
    CStream s1;
    l.Write(&s1);
    Put("dstext", "list", 0, Hex(s1));
    CDS_Grid g(2, 2);
    CStream s2;
    g.Write(&s2);
    Put("dstext", "grid", 2, Hex(s2));
    CDS_Priority p;
    CStream s3;
    p.Write(&s3);
    Put("dstext", "priority", 3, Hex(s3));
    CDS_Stack st;
    CStream s4;
    st.Write(&s4);
    Put("dstext", "stack", 4, Hex(s4));
    CDS_Queue q;
    CStream s5;
    q.Write(&s5);
    Put("dstext", "queue", 5, Hex(s5));
    CDS_Map m;
    m.Set(&one, &text);
    // The map gives its text as a block the caller must release. Put copies it into a string
    // first, so it can be freed right after; a null result leaves a seed of the single byte 1.
    char* t = m.WriteText();
    Put("dstext", "map", 1, t ? t : "");
    ZK_FREE(t);
    // Freed last because both the list and the map are filled from it; the other value is a plain
    // real.
    Value_Free(&text);
}

// Seeds of the stream target, whose first byte picks the reading: 0 stream operations, 1 hex text,
// 2 a bitmap, 3 an ini text. The debugini and replacerecord seeds at the end have no such byte.
void Streams()
{
    CStream s;
    // Each item in the stream is led by its operation byte: 4 before the compressed part, then 2
    // before the string.
    uint8_t op = 4; // a compressed sub-stream
    s.Write(&op, 1);
    CStream inner;
    inner.WriteInt32(42);
    inner.WriteString("inner text");
    inner.WriteDouble(0.25);
    s.WriteCompressed(&inner);
    op = 2;
    s.Write(&op, 1);
    s.WriteString("a string");
    std::vector<uint8_t> bytes{0};
    std::vector<uint8_t> b = Bytes(s);
    bytes.insert(bytes.end(), b.begin(), b.end());
    Put("stream", "compressed", bytes);
    Put("stream", "hex", 1, "00FF7a3B");
    // A 2 x 2 24-bit bitmap file.
    std::vector<uint8_t> bmp = {2,    'B',  'M', 70, 0,    0,    0,  0,
                                0,    0,    0,   54, 0,    0,    0, // file header
                                40,   0,    0,   0,  2,    0,    0,  0,
                                2,    0,    0,   0,  1,    0,    24, 0, // size, width, height, planes, bits
                                0,    0,    0,   0,  16,   0,    0,  0,
                                0x13, 0x0B, 0,   0,  0x13, 0x0B, 0,  0,  // compression .. resolution
                                0,    0,    0,   0,  0,    0,    0,  0}; // colours
    // Two rows of 8 bytes: two pixels of 3 bytes each make 6, and rows are padded to a multiple of
    // 4. That gives the image size of 16 and the file size of 54 + 16 = 70 in the header. Samples
    // run blue, green, red and the bottom row comes first, so the picture is red and white above
    // blue and green.
    const uint8_t pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    bmp.insert(bmp.end(), pixels, pixels + 16);
    Put("stream", "bitmap", bmp);
    Put("stream", "ini", 3, "; comment\r\n[General]\r\nname=Game\r\nscale = 2.5\r\n\r\n[Keys]\r\nup=38\r\n");
    const std::string debugIni = "[DebugForm]\r\nFPSVisible=false\r\nNumWatches=2\r\nWatch0=score\r\nWatch1=x + 1\r\n"
                                 "[GlobalsWindow]\r\nVisible=true\r\nleft=10\r\ntop=20\r\nright=330\r\nbottom=420\r\n"
                                 "InstanceID=-1\r\n[LocalsWindow3]\r\nVisible=true\r\nleft=0\r\ntop=0\r\nright=9\r\n"
                                 "bottom=9\r\nInstanceID=100001\r\n";
    Put("debugini", "two_watches", std::vector<uint8_t>(debugIni.begin(), debugIni.end()));
    // A run's record of saves in progress: checked entries of each kind, a
    // kept name that tells its target as its first line.
    std::string record =
        ".sav.txt.5-k7-0123456789abcdef.tmp\n" + std::string(replacing::kCheckedMark) + std::string(1, '\0');
    // The K and c entries hold two paths with nothing between them, and the number before the
    // paths is the length of the first: 56 characters up to the end of ".tmp" in K, 26 in c.
    // Change a path and its number must change too. Each entry passes through CheckedEntry and
    // ends with a zero byte, added as a one-character string because a "\0" literal would append
    // nothing.
    for (const std::string& entry :
         {std::string("f 2049 12 1700000000 5 /home/p/.local/share/g"),
          std::string("S 2049 12 /home/p/.local/share/g"),
          std::string("K 2049 13 2049 14 0 0 56 /home/p/.local/share/g/.sav.txt.5-1-0123456789abcdef.tmp"
                      "/home/p/.local/share/g/sav.txt"),
          std::string("n 2049 15 /home/p/.local/share/g/new.txt"),
          std::string("d 2049 15 /home/p/.local/share/g/new.txt"),
          std::string("w 2049 16 4 18446744073709551615 /home/p/.local/share/g/log.txt"),
          std::string(
              "c 2049 17 2049 18 3 1700000000 5 26 /home/p/.local/state/x.tmp/home/p/.local/share/g/a.ini"),
          std::string("2049 19 /home/p/.local/share/g/.b.5-2-0123456789abcdef.tmp")})
        record += replacing::CheckedEntry(entry) + std::string(1, '\0');
    // A tail of zero bytes, so that the record goes on past its last entry.
    record += std::string(64, '\0');
    Put("replacerecord", "every_kind", std::vector<uint8_t>(record.begin(), record.end()));
}
} // namespace

// The json and jsondiff seeds are the bare text, with neither a leading byte nor a closing zero.
void JsonTexts()
{
    const char* texts[] = {"{ \"a\": [1, 2.5, \"x\", null, true], \"b\": { \"c\": {} } }", "[1,2]", "word"};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
        Put("json", "text" + std::to_string(i), std::vector<uint8_t>(texts[i], texts[i] + std::strlen(texts[i])));
    // Plain JSON of every kind the direct reader takes, and texts beside it.
    const char* plain[] = {
        "{ \"a\": [1, 2.5, \"x\", null, true], \"b\": { \"c\": {} } }",
        R"({"n":[0,-0,12345678901,-123456789012345678,0.5,-0.0,1e5,2.5E-3,1.7976931348623157e308]})",
        R"({"s":"\"\\\/\b\f\n\r\t\u00e9\u20ac","k":null,"":[[],{}],"t":[true,false,null]})",
        R"([{"id":1,"name":"item"},{"id":2,"name":"item"}])",
        R"({"a":1,"a":2})",
        R"({"a":[1,2,],})",
    };
    // These texts include numbers near the limits of a double and of 64-bit integers, negative
    // zero, every short escape, an empty key, a repeated key and trailing commas. Raw literals
    // keep the backslashes, so the escapes reach the reader unexpanded.
    for (size_t i = 0; i < sizeof plain / sizeof plain[0]; ++i)
        Put("jsondiff", "text" + std::to_string(i),
            std::vector<uint8_t>(plain[i], plain[i] + std::strlen(plain[i])));
}

// Programs of the built-ins target: each function of the table once, forty to
// a program, with its registered number of arguments (one for any number):
// reals of the table in one program, every kind of argument in turn in
// another.
void BuiltinPrograms()
{
    // Calls are spelled by index into this table, so a seed means the intended functions only
    // while the target builds the same table in the same order.
    const std::vector<fuzz::Builtin> table = fuzz::CallableBuiltins();
    const size_t perProgram = 40;
    for (size_t first = 0; first < table.size(); first += perProgram)
        for (int mixed = 0; mixed < 2; ++mixed)
        {
            std::vector<fuzz::Call> calls;
            for (size_t i = first; i < table.size() && i < first + perProgram; ++i)
            {
                fuzz::Call c;
                c.function = static_cast<int>(i);
                // Event and result slot follow from the index, which spreads them over the
                // program: function 43 runs in event 1 and keeps its result in r3, while every
                // eighth function has slot 0 and drops its result.
                c.event = static_cast<int>(i % 3);
                c.slot = static_cast<int>(i % 8);
                const int n = table[i].argumentCount < 0 ? 1 : table[i].argumentCount;
                for (int a = 0; a < n; ++a)
                {
                    // The mixed program shifts the kind by one for each function and argument.
                    // With 11 kinds, function 43 gets a pointer first (43 % 11 = 10), then a real
                    // of the table, then a real's bits.
                    const uint8_t kind =
                        mixed ? static_cast<uint8_t>((i + a) % fuzz::ARG_KINDS) : fuzz::ARG_REAL;
                    std::vector<uint8_t> arg{kind};
                    switch (kind)
                    {
                        case fuzz::ARG_REAL_BITS:
                        case fuzz::ARG_INT64_BITS:
                            // Read as little-endian, the bytes are 0x3FF0000000000000: 1.0 as a
                            // real's bits, 4607182418800017408 as an integer.
                            arg.insert(arg.end(), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
                            break;
                        case fuzz::ARG_INT32:
                            arg.insert(arg.end(), {1, 0, 0, 0});
                            break;
                        case fuzz::ARG_TEXT_BYTES:
                            // A length of 3 and the three bytes it announces; the two must agree,
                            // or the reader takes the next argument's kind from the wrong place.
                            arg.insert(arg.end(), {3, 0, 1, 2});
                            break;
                        // Needs a case of its own: the extra byte of the default case would be
                        // read as the kind of the next argument.
                        case fuzz::ARG_UNDEFINED:
                            break;
                        // The remaining kinds take one byte that selects an entry. Counting from 1
                        // by argument position gives the arguments of a call different entries,
                        // and for ARG_RESULT the slots from r1 on.
                        default:
                            arg.push_back(static_cast<uint8_t>(1 + a));
                            break;
                    }
                    c.arguments.push_back(arg);
                }
                calls.push_back(c);
            }
            Put("builtins", "calls" + std::to_string(first) + (mixed ? "_mixed" : "_reals"),
                fuzz::SpellProgram(first % 2 == 0, calls, table));
        }
}

// 3D model texts: a small model of each kind of line.
void ModelTexts()
{
    // The second line is the number of lines that follow it, here 4, so it must change when a line
    // is added or removed. Each of those has a kind and ten numbers.
    const std::string text = "100\r\n4\r\n"
                             "0     4.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n"
                             "3     1.0000     2.0000     3.0000   255.0000     0.5000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n"
                             "1     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n"
                             "11     0.0000     0.0000     0.0000    10.0000    10.0000    10.0000     1.0000     1.0000     1.0000    24.0000\r\n";
    Put("modeltext", "model", std::vector<uint8_t>(text.begin(), text.end()));
}

// A sprite table of one three-frame sprite made from pixels and an empty slot.
void SpriteTables()
{
    // Starts from an empty table, so that the sprite added below gets index 0 and the one deleted
    // afterwards is index 1.
    Sprite_Init();
    std::vector<uint32_t> px(6 * 2);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | (uint32_t)(i * 20);
    // The 12 pixels are one strip, 6 wide and 2 high, which the three frames share as 2 x 2
    // pieces.
    Sprite_AddFromPixels(px.data(), 6, 2, 3, true, false, 1, 1);
    Sprite_Create();
    // Deleting the second sprite leaves its slot in the table without a sprite, which is the empty
    // slot the saved table should show.
    Sprite_Delete(1);
    CStream s;
    Sprite_SaveToStream(&s);
    Put("spritestream", "table", Bytes(s));
    Sprite_Init();
}

// The built-in DDS images, and one uncompressed image with padded rows.
void DdsImages()
{
    // The table has to be set before BuiltinImage_Get can find an image in it.
    BuiltinImage_SetTable(BuiltinImage_CompiledTable());
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint8_t* data;
        uint32_t size;
        // An index without an image is skipped. Files are named by index, so their numbers may
        // have gaps.
        if (BuiltinImage_Get(i, &data, &size)) Put("dds", "builtin" + std::to_string(i), std::vector<uint8_t>(data, data + size));
    }
    // A header of 128 bytes, then two rows of 8 bytes. The picture is 1 wide and 2 high at 16
    // bits, so each row has 2 bytes of pixel and 6 of padding. The fill makes every pixel 0x5A5A:
    // alpha 5, red 10, green 5, blue 10.
    std::vector<uint8_t> f(128 + 2 * 8, 0x5A);
    const uint32_t words[] = {0x20534444, 124, 0x100F, 2, 1, 8, 0, 0};
    std::memcpy(f.data(), words, sizeof words);
    // Clears the fill from the rest of the header, bytes 32 to 127. It must come before the pixel
    // format is copied to byte 76, or it would wipe that out.
    std::memset(f.data() + 32, 0, 96);
    const uint32_t format[] = {32, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000, 0x1000};
    std::memcpy(f.data() + 76, format, sizeof format);
    Put("dds", "a4r4g4b4", f);
}

// Takes the corpus folder as its only argument and returns 2 when it is not given exactly one. The
// root and the runner's names are set up before any seed is made. A game or program that fails to
// build is left out without changing the result of 0.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    g_Root = argv[1];
    EnsureRunnerNames();
    GameFiles();
    Bytecode();
    Sources();
    SavedGame();
    DsTexts();
    Streams();
    JsonTexts();
    ModelTexts();
    SpriteTables();
    DdsImages();
    MediaSeeds(g_Root, Put);
    BuiltinPrograms(); // last: it leaves the function table empty
    return 0;
}
