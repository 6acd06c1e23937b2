// Path resources: defining points joined by straight segments or a smooth
// curve, open or closed. Every change rebuilds the list of points actually
// followed and the length along it, so a position can be asked for as a
// fraction of the whole length.
#pragma once
#include <cstdint>

struct GameFileView;
class CStream;

struct SPathPoint
{
    float x, y;
    float speed; // percent of the follower's path speed
};

struct SPathBuiltPoint
{
    float x, y;
    float speed;
    float length; // along the built list from its first point
};

class CPath
{
  public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    float GetLength() const { return m_length; }
    int GetNumber() const { return m_count; }
    int GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    // Point i, or a shared all-zero point outside 0 .. count - 1.
    const SPathPoint& GetPoint(int i) const;
    int GetBuiltCount() const { return m_builtCount; }
    const SPathBuiltPoint* GetBuiltPoints() const { return m_built; }

    // Position at a fraction 0..1 of the length.
    void GetPosition(double fraction, double* x, double* y, double* speed) const;
    double GetX(double fraction) const;
    double GetY(double fraction) const;
    double GetSpeed(double fraction) const;
    // The middle of the bounding box of the defining points.
    void GetCentre(double* x, double* y) const;

    void SetKind(int kind);
    void SetClosed(bool closed);
    void SetPrecision(int precision);
    int AddPoint(double x, double y, double speed);
    void InsertPoint(int i, double x, double y, double speed);
    void ChangePoint(int i, double x, double y, double speed);
    void DeletePoint(int i);
    void ClearPoints();
    void Assign(const CPath* other);
    void Append(const CPath* other);
    void Reverse();
    void Shift(double dx, double dy);
    void Mirror();
    void Flip();
    void Rotate(double degrees);
    void Scale(double xscale, double yscale);

    // Draws the path as a line strip; unless absolute, its start lands on (x, y).
    void Draw(double x, double y, bool absolute) const;

    // Fills the path from a PATH entry at a file offset. False when the entry
    // or its points do not lie inside the file (the path is then empty).
    bool LoadFromChunk(const GameFileView& file, uint64_t entry);
    // Fills the path from the older stream record (version 530). False, with
    // the path unchanged, for another version or points the stream lacks.
    bool LoadFromStream(CStream* stream);

    void Rebuild();

  private:
    void BuildStraight();
    void BuildSmooth();
    void Subdivide(int depth, const SPathPoint& p0, const SPathPoint& p1, const SPathPoint& p2);
    void AppendBuilt(const SPathPoint& p);
    void ComputeLengths();
    // Moves every point by minus the centre, applies f to each, moves back.
    template <typename F> void AboutCentre(F f);

    int m_capacity = 0;
    SPathPoint* m_points = nullptr;
    int m_builtCapacity = 0;
    SPathBuiltPoint* m_built = nullptr;
    int m_count = 0;
    int m_kind = 0;
    bool m_closed = true;
    int m_precision = 4;
    int m_builtCount = 0;
    float m_length = 0.0f;
};
