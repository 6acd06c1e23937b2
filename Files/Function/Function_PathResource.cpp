// The path and time-line resource functions: reading and changing paths and
// their points, adding, copying and deleting paths, and building time lines
// whose moments run scripts.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Convert.h"
#include "Function/Function_Services.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Platform/Platform_Console.h"
#include "Timeline/Timeline_Class.h"

namespace
{

// The path named by argument 0, null when there is none.
CPath* PathArg(int argc, const SValue* args)
{
    // The index comes from a script, so it may name no path. Each caller tests the returned
    // pointer before using it.
    return Path_Get(Arg_Rounded(argc, args, 0));
}
// The time line counterpart of PathArg, with the same contract: null for an index that names none,
// which the handlers below test before they touch the object.
CTimeLine* TimeLineArg(int argc, const SValue* args)
{
    return TimeLine_Get(Arg_Rounded(argc, args, 0));
}

// ---------------------------------------------------------------------------
// Paths

void F_PathExists(ZK_ARGS)
{
    Value_SetReal(result, Path_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
// Serves both path_get_name and path_name. The index goes to Path_GetName without a null test
// here, so the text for a missing path is that function's choice.
void F_PathGetName(ZK_ARGS)
{
    Value_SetString(result, Path_GetName(Arg_Rounded(argc, args, 0)));
}

// A property of the path, -1 when the index names none.
template <typename Get> void PathProperty(SValue* result, int argc, const SValue* args, Get get)
{
    const CPath* path = PathArg(argc, args);
    // The cast lets one template serve getters of different return types, such as the int that
    // F_PathGetClosed's lambda yields. The test comes first, so get never sees a null path.
    Value_SetReal(result, path != nullptr ? (double)get(*path) : -1.0);
}
void F_PathGetLength(ZK_ARGS)
{
    PathProperty(result, argc, args, [](const CPath& p) { return p.GetLength(); });
}
void F_PathGetKind(ZK_ARGS)
{
    PathProperty(result, argc, args, [](const CPath& p) { return p.GetKind(); });
}
// A script can get three answers: 1 for closed, 0 for open and -1 for no such path. Testing the
// result as a plain truth value would therefore mix up the last two.
void F_PathGetClosed(ZK_ARGS)
{
    PathProperty(result, argc, args, [](const CPath& p) { return p.GetClosed() ? 1 : 0; });
}
void F_PathGetPrecision(ZK_ARGS)
{
    PathProperty(result, argc, args, [](const CPath& p) { return p.GetPrecision(); });
}
void F_PathGetNumber(ZK_ARGS)
{
    PathProperty(result, argc, args, [](const CPath& p) { return p.GetNumber(); });
}

// (path, n): a field of point n; 0 for a point outside the path.
template <typename Field> void PointField(SValue* result, int argc, const SValue* args, Field field)
{
    const CPath* path = PathArg(argc, args);
    // Two different misses give two different answers: a missing path gives -1 here, while a bad
    // point number is left to GetPoint, which supplies the 0. The field is read within the same
    // full expression, so this holds whether GetPoint returns a reference or a temporary.
    Value_SetReal(result, path != nullptr ? (double)field(path->GetPoint(Arg_Rounded(argc, args, 1))) : -1.0);
}
void F_PathGetPointX(ZK_ARGS)
{
    PointField(result, argc, args, [](const SPathPoint& p) { return p.x; });
}
void F_PathGetPointY(ZK_ARGS)
{
    PointField(result, argc, args, [](const SPathPoint& p) { return p.y; });
}
void F_PathGetPointSpeed(ZK_ARGS)
{
    PointField(result, argc, args, [](const SPathPoint& p) { return p.speed; });
}

// (path, position): the value at that fraction of the length, the position
// held to 0 .. 1.
template <typename At> void PathAt(SValue* result, int argc, const SValue* args, At at)
{
    const CPath* path = PathArg(argc, args);
    // Leaves before argument 1 is read, and keeps the at callback free of null tests.
    if (path == nullptr)
    {
        Value_SetReal(result, -1);
        return;
    }
    double position = Arg_Float(argc, args, 1);
    // Out-of-range positions stick to the ends instead of wrapping: -0.2 becomes 0, 1.5 becomes 1,
    // and 0.25 passes unchanged. The three callbacks can thus count on a fraction within the path.
    position = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
    Value_SetReal(result, at(*path, position));
}
void F_PathGetX(ZK_ARGS)
{
    PathAt(result, argc, args, [](const CPath& p, double f) { return p.GetX(f); });
}
void F_PathGetY(ZK_ARGS)
{
    PathAt(result, argc, args, [](const CPath& p, double f) { return p.GetY(f); });
}
void F_PathGetSpeed(ZK_ARGS)
{
    PathAt(result, argc, args, [](const CPath& p, double f) { return p.GetSpeed(f); });
}

// The setters give the script no value and leave result as the caller prepared it. A missing path
// is skipped without an error, unlike in path_duplicate, path_assign, path_append and path_delete,
// which report one.
void F_PathSetKind(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->SetKind(Arg_Rounded(argc, args, 1));
}
void F_PathSetClosed(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->SetClosed(Arg_Flag(argc, args, 1));
}
void F_PathSetPrecision(ZK_ARGS)
{
    (void)result;
    // The number is handed on as given; any limit on the precision has to be kept by SetPrecision,
    // since nothing is checked here.
    if (CPath* path = PathArg(argc, args)) path->SetPrecision(Arg_Rounded(argc, args, 1));
}

void F_PathAdd(ZK_ARGS)
{
    (void)argc, (void)args;
    Value_SetReal(result, Path_Add());
}
void F_PathDuplicate(ZK_ARGS)
{
    const int index = Path_Duplicate(Arg_Rounded(argc, args, 0));
    // A negative index is the failure signal. The message does not replace the result: the
    // negative number is still stored below, so a script can test for it.
    if (index < 0) Error_ShowRuntime("Trying to duplicate non-existing path.", false);
    Value_SetReal(result, index);
}
void F_PathAssign(ZK_ARGS)
{
    (void)result;
    // One message covers every failure that Path_Assign reports, so it does not tell which of the
    // two indexes was at fault.
    if (!Path_Assign(Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1)))
        Error_ShowRuntime("Error assigning a path.", false);
}
void F_PathAppend(ZK_ARGS)
{
    (void)result;
    CPath* destination = PathArg(argc, args);
    // The destination is checked before the source, so when both are missing only this message
    // appears.
    if (destination == nullptr)
    {
        Error_ShowRuntime("Appending to non-existing path.", false);
        return;
    }
    const CPath* source = Path_Get(Arg_Rounded(argc, args, 1));
    if (source == nullptr)
    {
        Error_ShowRuntime("Appending a non-existing path.", false);
        return;
    }
    // Both pointers are known to be non-null here. Equal indexes are not singled out:
    // path_append(3, 3) reaches Append with the path as its own source.
    destination->Append(source);
}
void F_PathDelete(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    // Checked ahead of the call so that a missing path gets an error and no result is written,
    // while a 0 from the line below means that Path_Delete itself reported failure.
    if (!Path_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing path.", false);
        return;
    }
    Value_SetReal(result, Path_Delete(index) ? 1 : 0);
}

// Point arguments (x, y, speed) start at argument `first`; the point takes
// them in single precision.
void F_PathAddPoint(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args))
        path->AddPoint(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3));
}
void F_PathInsertPoint(ZK_ARGS)
{
    (void)result;
    // Argument 1 is the point number here, which moves x, y and speed to arguments 2 to 4; in
    // path_add_point they are 1 to 3. The point number is not checked against the path's size
    // before the call.
    if (CPath* path = PathArg(argc, args))
        path->InsertPoint(Arg_Rounded(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                          Arg_Float(argc, args, 4));
}
void F_PathChangePoint(ZK_ARGS)
{
    (void)result;
    // Takes the same five arguments in the same order as path_insert_point, but goes to
    // ChangePoint.
    if (CPath* path = PathArg(argc, args))
        path->ChangePoint(Arg_Rounded(argc, args, 1), Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                          Arg_Float(argc, args, 4));
}
void F_PathDeletePoint(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->DeletePoint(Arg_Rounded(argc, args, 1));
}
void F_PathClearPoints(ZK_ARGS)
{
    (void)result;
    // Works on the path object and leaves its table entry alone, so the index stays usable,
    // whereas path_delete goes through Path_Delete.
    if (CPath* path = PathArg(argc, args)) path->ClearPoints();
}
void F_PathReverse(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->Reverse();
}
void F_PathMirror(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->Mirror();
}
void F_PathFlip(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->Flip();
}
void F_PathRotate(ZK_ARGS)
{
    (void)result;
    // The angle is passed on unconverted, so its unit and direction are those of CPath::Rotate.
    if (CPath* path = PathArg(argc, args)) path->Rotate(Arg_Float(argc, args, 1));
}
void F_PathRescale(ZK_ARGS)
{
    (void)result;
    // The script name says rescale but the method is Scale; arguments 1 and 2 are passed in that
    // order.
    if (CPath* path = PathArg(argc, args)) path->Scale(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
void F_PathShift(ZK_ARGS)
{
    (void)result;
    if (CPath* path = PathArg(argc, args)) path->Shift(Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}

// ---------------------------------------------------------------------------
// Time lines

void F_TimelineExists(ZK_ARGS)
{
    Value_SetReal(result, TimeLine_Exists(Arg_Rounded(argc, args, 0)) ? 1 : 0);
}
void F_TimelineGetName(ZK_ARGS)
{
    Value_SetString(result, TimeLine_GetName(Arg_Rounded(argc, args, 0)));
}
void F_TimelineAdd(ZK_ARGS)
{
    (void)argc, (void)args;
    Value_SetReal(result, TimeLine_Add());
}
void F_TimelineDelete(ZK_ARGS)
{
    const int index = Arg_Rounded(argc, args, 0);
    // Follows the same pattern as path_delete: an error and no result for a missing index,
    // otherwise 1 or 0 from the deletion.
    if (!TimeLine_Exists(index))
    {
        Error_ShowRuntime("Trying to delete non-existing timeline.", false);
        return;
    }
    Value_SetReal(result, TimeLine_Delete(index) ? 1 : 0);
}
// (timeline, step): the moment at exactly that step goes; any other step
// changes nothing.
void F_TimelineMomentClear(ZK_ARGS)
{
    (void)result;
    if (CTimeLine* timeline = TimeLineArg(argc, args)) timeline->DeleteMoment(Arg_Rounded(argc, args, 1));
}
void F_TimelineClear(ZK_ARGS)
{
    (void)result;
    if (CTimeLine* timeline = TimeLineArg(argc, args)) timeline->Clear();
}
void F_TimelineSize(ZK_ARGS)
{
    const CTimeLine* timeline = TimeLineArg(argc, args);
    // A missing time line counts as 0, not the -1 of the path getters, so it looks the same as an
    // empty one; timeline_exists tells them apart.
    Value_SetReal(result, timeline != nullptr ? timeline->GetCount() : 0);
}
void F_TimelineMaxMoment(ZK_ARGS)
{
    const CTimeLine* timeline = TimeLineArg(argc, args);
    // Moments are kept sorted by step, so the last one holds the highest: with moments at 5, 10
    // and 30, the count is 3 and GetTime(2) gives 30. An empty time line asks for index -1, so
    // GetTime has to accept that.
    Value_SetReal(result, timeline != nullptr ? timeline->GetTime(timeline->GetCount() - 1) : 0);
}
// Changes no time line and only writes a note to the debug console. The name stays registered, so
// a script that calls it still finds a function.
void F_TimelineMomentAdd(ZK_ARGS)
{
    (void)result, (void)argc, (void)args;
    DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}
// (timeline, step, script): the moment at that step runs the script, made in
// its sorted place when the step has none; a former entry no longer runs.
void F_TimelineMomentAddScript(ZK_ARGS)
{
    (void)result;
    CTimeLine* timeline = TimeLineArg(argc, args);
    if (timeline == nullptr) return;
    const int step = Arg_Rounded(argc, args, 1), script = Arg_Rounded(argc, args, 2);
    // A negative answer means that no moment sits at exactly this step. With moments at 10 and 50,
    // a first call for step 30 inserts one between them; a second call for 30 finds it and only
    // swaps its script, so a step does not gain a second moment this way.
    if (timeline->FindMoment(step) < 0)
        timeline->InsertScriptMoment(step, script);
    else
        timeline->SetMomentScript(step, script);
}
} // namespace

// The handlers have internal linkage, so this registration is how scripts reach them.
// InitResourceFunctions calls it after the script functions and before the time line ones. The
// last number is the argument count and has to match what the handler reads.
void InitPathResourceFunctions()
{
    Function_Add("path_exists", F_PathExists, 1);
    Function_Add("path_get_name", F_PathGetName, 1);
    Function_Add("path_name", F_PathGetName, 1);
    Function_Add("path_get_length", F_PathGetLength, 1);
    Function_Add("path_get_kind", F_PathGetKind, 1);
    Function_Add("path_get_closed", F_PathGetClosed, 1);
    Function_Add("path_get_precision", F_PathGetPrecision, 1);
    Function_Add("path_get_number", F_PathGetNumber, 1);
    Function_Add("path_get_point_x", F_PathGetPointX, 2);
    Function_Add("path_get_point_y", F_PathGetPointY, 2);
    Function_Add("path_get_point_speed", F_PathGetPointSpeed, 2);
    Function_Add("path_get_x", F_PathGetX, 2);
    Function_Add("path_get_y", F_PathGetY, 2);
    Function_Add("path_get_speed", F_PathGetSpeed, 2);
    Function_Add("path_set_kind", F_PathSetKind, 2);
    Function_Add("path_set_closed", F_PathSetClosed, 2);
    Function_Add("path_set_precision", F_PathSetPrecision, 2);
    Function_Add("path_add", F_PathAdd, 0);
    Function_Add("path_duplicate", F_PathDuplicate, 1);
    Function_Add("path_assign", F_PathAssign, 2);
    Function_Add("path_append", F_PathAppend, 2);
    Function_Add("path_delete", F_PathDelete, 1);
    Function_Add("path_add_point", F_PathAddPoint, 4);
    // Five, because the handler reads arguments 0 to 4: path, point number, x, y and speed.
    Function_Add("path_insert_point", F_PathInsertPoint, 5);
    Function_Add("path_change_point", F_PathChangePoint, 5);
    Function_Add("path_delete_point", F_PathDeletePoint, 2);
    Function_Add("path_clear_points", F_PathClearPoints, 1);
    Function_Add("path_reverse", F_PathReverse, 1);
    Function_Add("path_mirror", F_PathMirror, 1);
    Function_Add("path_flip", F_PathFlip, 1);
    Function_Add("path_rotate", F_PathRotate, 2);
    Function_Add("path_rescale", F_PathRescale, 3);
    Function_Add("path_shift", F_PathShift, 3);
}

// Runs straight after InitPathResourceFunctions in the resource group. A new time line handler
// needs an entry here, with a count one above the highest argument index it reads.
void InitTimelineResourceFunctions()
{
    Function_Add("timeline_exists", F_TimelineExists, 1);
    Function_Add("timeline_get_name", F_TimelineGetName, 1);
    // A second name for the same handler, as path_name is for path_get_name.
    Function_Add("timeline_name", F_TimelineGetName, 1);
    Function_Add("timeline_add", F_TimelineAdd, 0);
    Function_Add("timeline_delete", F_TimelineDelete, 1);
    Function_Add("timeline_moment_clear", F_TimelineMomentClear, 2);
    Function_Add("timeline_clear", F_TimelineClear, 1);
    Function_Add("timeline_size", F_TimelineSize, 1);
    Function_Add("timeline_max_moment", F_TimelineMaxMoment, 1);
    // Still declared with three arguments, although the handler ignores them all.
    Function_Add("timeline_moment_add", F_TimelineMomentAdd, 3);
    Function_Add("timeline_moment_add_script", F_TimelineMomentAddScript, 3);
}
