#pragma once

// Action-bar colour themes read from CSS: twelve styles, one per part of a
// menu, filled from a style sheet with fixed selectors, and the colour map
// of the action bars derived from them. The sheet is a file looked up by
// bare name in the current folder ("default.css", "xp.css",
// "standard.css"); it only holds colours and fonts, nothing runs from it.

#include "actncolormaps.h"
#include "gstyles.h"

#include "strlists.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TcssDocument;
class TcssProperty;

enum TMenuStyle : std::uint8_t {
    msItem, msItemSelected, msItemDisabled, msHint, msHintSelected, msSeparator, msSeparatorHot, msIconBar,
    msButtonBar, msButtonBarHot, msButtonBarSelected, msButtonBarInactive
};
constexpr int MenuStyleCount = 12;

// The selector of each part and the record a part takes when the sheet says
// nothing.
const char* MenuStyleSelector(TMenuStyle Style);
RogStyle DefaultMenuStyle(TMenuStyle Style);

// Selector + ":" + property name to the property found for it or to none;
// sorted, letter case ignored, duplicates ignored. The properties belong to
// the CSS document.
class TactnPropertyCache : public TStringList
{
public:
    TactnPropertyCache();

    using TStringList::Add;
    using TStringList::Find;

    // Whether Key is present; Property is then its result (possibly none).
    bool Find(std::string_view Key, TcssProperty*& Property) const;
    void Add(std::string_view Key, TcssProperty* Property);
    TcssProperty* getItem(int Index) const;
};

// The styles of a theme, asked for by menu part.
class IActionMenuExtColorMap
{
public:
    virtual ~IActionMenuExtColorMap() = default;
    virtual TogStyle* GetMenuStyle(TMenuStyle itm) = 0;
};

// The style of part itm of a colour map that is a theme; any other colour
// map raises Exception "IActionMenuExtColorMap expected".
TogStyle* GetColorMapMenuStyle(TCustomActionBarColorMap* ColorMap, TMenuStyle itm);

class TCustomActionTheme : public TCustomActionBarColorMap, public IActionMenuExtColorMap
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionTheme(TComponent* AOwner);
    ~TCustomActionTheme() override;

    // From another theme: fills this theme's colours again from its own
    // styles, copying nothing; other sources go to the colour map.
    void Assign(const TPersistent* Source) override;
    // The base map's colours, the two hooks, then FillColors.
    void UpdateColors() override;

    virtual std::string DefaultCssFileName() const;
    virtual bool GetCustomizable() const { return false; }
    bool Customizable() const { return GetCustomizable(); }

    // The file set, or DefaultCssFileName when none. Writing a name that
    // differs (letter case counts) reloads the sheet.
    std::string CssFileName() const;
    void SetCssFileName(std::string_view Value);
    void Refresh() { LoadCssSheet(); }

    bool SelectorExists(std::string_view Selector) const;
    // The property, following references (a value "selector.name"); none
    // when missing or when a chain of references comes back on itself.
    // Results, none included, are kept until the sheet is reloaded.
    TcssProperty* FindProperty(std::string_view Selector, std::string_view Name);
    // The property's value converted, or Default when it is missing or does
    // not convert.
    TColor FindColor(std::string_view Selector, std::string_view Name, TColor Default);
    TFontStyles FindFontStyle(std::string_view Selector, std::string_view Name, TFontStyles Default);
    TFrameStyles FindFrameStyle(std::string_view Selector, std::string_view Name, TFrameStyles Default);
    std::string FindString(std::string_view Selector, std::string_view Name, std::string_view Default);
    double FindDouble(std::string_view Selector, std::string_view Name, double Default);
    int FindInteger(std::string_view Selector, std::string_view Name, int Default);
    bool FindBoolean(std::string_view Selector, std::string_view Name, bool Default);
    TGradientStyle FindGradient(std::string_view Selector, std::string_view Name, TGradientStyle Default);
    // Writes the eleven values through the style's properties, so that
    // OnChange runs for each one that changes.
    void FindStyle(std::string_view Selector, TogStyle* Style, const RogStyle& Default);

    TogStyle* GetMenuStyle(TMenuStyle itm) override;
    TcssDocument* CssDocument() const { return fCssDocument.get(); }

protected:
    // For the derived themes: their default file name is known while the
    // base part loads the sheet.
    TCustomActionTheme(TComponent* AOwner, std::string_view DefaultName);
    virtual void PrepareUpdate() {}
    virtual void PrepareFill() {}
    virtual void FillColors();

private:
    void LoadCssSheet();

    std::string fCssFileName;
    std::string fDefaultName;
    std::unique_ptr<TcssDocument> fCssDocument;
    std::unique_ptr<TactnPropertyCache> fPropertyCache;
    std::array<std::unique_ptr<TogStyle>, MenuStyleCount> fMenuStyles;
};

class TXPTheme : public TCustomActionTheme
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPTheme(TComponent* AOwner);
    std::string DefaultCssFileName() const override;
};

class TStandardTheme : public TCustomActionTheme
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStandardTheme(TComponent* AOwner);
    std::string DefaultCssFileName() const override;
};

// The colour of a CSS colour text with Alpha on top of 0x00BBGGRR: "#rgb",
// "#rrggbb", "#aarrggbb", "$bgr", "$bbggrr", "$aabbggrr", "rgb(r, g, b)"
// (numbers or percentages), a colour name in any letter case; anything else
// gives 0xFF000000. Digits are not checked. A "#" or "$" text of another
// length raises Exception "TextColor invalid string length"; an empty text
// raises Exception "TextColor empty string".
TColor ParseCssColor(std::string_view Text, std::uint8_t Alpha);
