// The platform font: a face name, a height and style bits, realised as a
// host font whenever one of them changes. Callers hold it by interface and
// delete it through the virtual destructor.
#pragma once

namespace host
{
struct FontHandle;
}

// Style bits.
enum
{
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
    kFontStyleUnderline = 4,
    kFontStyleStrikeOut = 8,
};

struct IZKFont
{
    virtual ~IZKFont() {}
    virtual int GetTag() = 0;
    virtual void SetTag(int tag) = 0;
    // A new copy of the face name from the memory manager, which the caller
    // frees; null without a name.
    virtual char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual int GetHeight() = 0;
    virtual void SetHeight(int height) = 0;
    virtual void SetStyle(int style) = 0;
    virtual int GetStyle() = 0;
    virtual void Assign(IZKFont* other) = 0;
    virtual host::FontHandle* GetHandle() = 0;
};

class TFont : public IZKFont
{
  public:
    TFont() = default;
    ~TFont() override;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    int GetTag() override { return m_tag; }
    void SetTag(int tag) override;
    char* GetName() override;
    void SetName(const char* name) override;
    int GetHeight() override { return m_height; }
    void SetHeight(int height) override;
    void SetStyle(int style) override;
    int GetStyle() override { return m_style; }
    void Assign(IZKFont* other) override;
    host::FontHandle* GetHandle() override { return m_handle; }

  private:
    void StoreName(const char* name);
    void CreateFont();

    int m_tag = 0; // the caller's value; the font does not use it
    char* m_name = nullptr;
    int m_height = 0; // negative: character height; positive: cell height
    int m_style = 0;
    host::FontHandle* m_handle = nullptr;
};
