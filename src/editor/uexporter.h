#pragma once

// The contract of tabular exports: the settings every exporter carries, the
// interface of a page-oriented writer, the base of file exporters with its
// closing actions (open the file, print it, mail it), the registry of
// exporter classes, and the text tokens in which colours, font styles and
// numbers travel inside table lines.

#include "ucontnrs.h"

#include "graphics.h"

#include "classes.h"
#include "fileutil.h"
#include "interfaces.h"
#include "sets.h"
#include "units.h"

#include <cstdint>
#include <string>
#include <string_view>

class TStrings;

enum TExporterAction : std::uint8_t {
    eeaPrint, eeaOpen, eeaMailTo, eeaBorders, eeaHasWorkBook, eeaGetWorkBookName, eeaAdjustScale, eeaWordWrap,
    eeaXML, eeaCube
};
using TExporterActions = TSet<TExporterAction, 16>;

enum TExporterGridMode : std::uint8_t {
    tgmNone, tgmSimpleFrame, tgmSimpleFrameAndVertLine, tgmSimpleFrameAndHorzLine, tgmFullGrid
};
enum TExpPageOrder : std::uint8_t { poRightBottom, poBottomRight };
// Declared for exporters; nothing here reads it.
enum TExpBorderWeight : std::uint8_t { bwLight, bwMedium, bwHeavy };

inline constexpr std::string_view DefaultNumberFormat = "# ##0.00";
inline constexpr std::string_view DefaultHeaderText = "{$TITLE}||Page {$PAGE}";
inline constexpr std::string_view DefaultFooterText = "{$TITLE2}||{$DATETIME}";

// The header and footer macros; the page printer expands them (and knows
// "{$LINE}" besides).
inline constexpr std::string_view ExporterMacros[] = {"{$TITLE}", "{$TITLE2}", "{$DATE}",
                                                      "{$DATETIME}", "{$TIME}", "{$PAGE}"};

// The settings of an export. Stored in window descriptions with their
// defaults left out, and never with the titles.
class TExporterProperties : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TExporterProperties(TComponent* AOwner);
    ~TExporterProperties() override;

    // Restores the defaults, keeping the exporter index, file name,
    // recipients, actions, titles, the cube flag, UseBestWidthForCols and
    // RunInServer.
    void Clear();
    // From another TExporterProperties only, through the setters.
    void Assign(const TPersistent* Source) override;

    TComponent* Owner() const { return fOwner; }

    int ExporterIndex() const { return fExporterIndex; }
    void SetExporterIndex(int Value) { fExporterIndex = Value; }
    // The target file; for mailing, a comma-separated list of files.
    const std::string& FileName() const { return fFilename; }
    void SetFileName(std::string_view Value) { fFilename = Value; }
    const std::string& MailTo() const { return fMailTo; }
    void SetMailTo(std::string_view Value) { fMailTo = Value; }
    bool ActionOpen() const { return fActionOpen; }
    void SetActionOpen(bool Value) { fActionOpen = Value; }
    bool ActionMailTo() const { return fActionMailTo; }
    void SetActionMailTo(bool Value) { fActionMailTo = Value; }
    // Stored with "." as decimal separator; read with the locale's, except
    // without an owner or while the owner is written.
    std::string NumberFormat() const;
    // Stores Value with the locale's first decimal separator turned into
    // ".", except without an owner or while the owner loads.
    virtual void SetNumberFormat(std::string_view Value);
    // The stored form itself.
    const std::string& StoredNumberFormat() const { return fNumberFormat; }
    bool WordWrap() const { return fWordWrap; }
    virtual void SetWordWrap(bool Value);
    bool HeaderPage() const { return fHeaderPage; }
    virtual void SetHeaderPage(bool Value);
    bool Landscape() const { return GetLandscape(); }
    virtual bool GetLandscape() const;
    virtual void SetLandscape(bool Value);
    bool AsCube() const { return fAsCube; }
    virtual void SetAsCube(bool Value);
    bool PrintColors() const { return fPrintColors; }
    virtual void SetPrintColors(bool Value);
    bool ExportColors() const { return fExportColors; }
    virtual void SetExportColors(bool Value);
    bool BorderAround() const { return fBorderAround; }
    virtual void SetBorderAround(bool Value);
    TExporterGridMode GridMode() const { return fGridMode; }
    virtual void SetGridMode(TExporterGridMode Value);
    bool FitToWidth() const { return fFitToWidth; }
    virtual void SetFitToWidth(bool Value);
    int ScaleFactor() const { return fScaleFactor; }
    // 0 is stored as 1.
    virtual void SetScaleFactor(int Value);
    TExpPageOrder PageOrder() const { return fPageOrder; }
    virtual void SetPageOrder(TExpPageOrder Value);
    std::string Title() const { return GetTitle(); }
    virtual std::string GetTitle() const;
    virtual void SetTitle(std::string_view Value);
    std::string Title2() const { return GetTitle2(); }
    virtual std::string GetTitle2() const;
    virtual void SetTitle2(std::string_view Value);
    virtual bool IsTitleStored() const;
    virtual bool IsTitle2Stored() const;
    std::string HeaderText() const { return GetHeaderText(); }
    virtual std::string GetHeaderText() const;
    virtual void SetHeaderText(std::string_view Value);
    std::string FooterText() const { return GetFooterText(); }
    virtual std::string GetFooterText() const;
    virtual void SetFooterText(std::string_view Value);
    bool UseBestWidthForCols() const { return FUseBestWidthForCols; }
    void SetUseBestWidthForCols(bool Value) { FUseBestWidthForCols = Value; }
    bool RunInServer() const { return FRunInServer; }
    void SetRunInServer(bool Value) { FRunInServer = Value; }

    // Stored conditions of the texts with defaults.
    bool IsNumberFormatStored() const { return fNumberFormat != DefaultNumberFormat; }
    bool IsHeaderTextStored() const { return GetHeaderText() != DefaultHeaderText; }
    bool IsFooterTextStored() const { return GetFooterText() != DefaultFooterText; }

protected:
    TComponent* fOwner;
    int fExporterIndex = 0;
    std::string fFilename;
    std::string fMailTo;
    bool fActionOpen = false;
    bool fActionMailTo = false;
    std::string fNumberFormat;
    bool fWordWrap = false;
    bool fHeaderPage = false;
    bool fLandscape = true;
    bool fAsCube = false;
    bool fPrintColors = false;
    bool fExportColors = true;
    bool fBorderAround = true;
    bool fFitToWidth = false;
    TExpPageOrder fPageOrder = poRightBottom;
    int fScaleFactor = 100;
    std::string fTitle;
    std::string fTitle2;
    std::string fHeaderText;
    std::string fFooterText;
    TExporterGridMode fGridMode = tgmFullGrid;
    bool FUseBestWidthForCols = true;
    bool FRunInServer = false;
};

// A page-oriented writer of tables.
class IExporter : public virtual IInterface
{
public:
    static constexpr TGUID IID = {0x285DEA8A, 0xB865, 0x11D2, {0xAA, 0xA7, 0x00, 0xC0, 0x4F, 0xB1, 0x7A, 0x72}};

    virtual IInterface* QueryObject() = 0;
    virtual bool QueryFlagA() = 0;
    virtual bool QueryFlagB() = 0;
    virtual std::string QueryText() = 0;
    virtual TExporterProperties* Properties() = 0;
    virtual void SetProperties(TExporterProperties* Value) = 0;
    virtual double PrintableWidth() = 0;
    virtual int PrintableWidthPixels() = 0;
    virtual double UserPageWidth() = 0;
    virtual void SetUserPageWidth(double Value) = 0;
    virtual std::string TableFormat() = 0;
    virtual void SetTableFormat(std::string_view Value) = 0;
    virtual int LineNumber() = 0;
    virtual void SetFontStyle(TFontStyles Value) = 0;
    virtual void WriteHeaderPage(TStrings* Lines) = 0;
    virtual void WriteTableColumns(std::string_view Columns) = 0;
    virtual void WriteTableLine(std::string_view Line, bool NoGrid) = 0;
    virtual bool EndOfPage() = 0;
    virtual int NewLine() = 0;
    virtual void NewDocumentPage() = 0;
    virtual void HorizontalPageBreak() = 0;
    virtual void StartLineHeader() = 0;
    virtual void EndLineHeader() = 0;
    virtual void SignalA() = 0;
    virtual void SignalB() = 0;
    virtual void BeginDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void ColumnHeader() = 0;
    virtual void AutoFit() = 0;
    virtual int GetAdjustedScaleFactor() = 0;
    virtual void DrawBorderAround() = 0;
    virtual std::string RowBackColorToken(TColor Color) = 0;
    virtual std::string RowTextColorToken(TColor Color) = 0;
    virtual std::string CellBackColorToken(TColor Color) = 0;
    virtual std::string CellTextColorToken(TColor Color) = 0;
    virtual std::string FontStyleToken(TFontStyles Style) = 0;
    virtual std::string EmptyToken() = 0;
    virtual std::string IndentToken(double Indent) = 0;
};

// The reserved colour value that means "no colour given".
inline constexpr TColor NoExporterColor = 0x20000000;

// A file exporter: counted, and holding its own first reference from its
// creation until its creator calls Release.
class TExporterSupport : public TInterfacedObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TExporterSupport();
    ~TExporterSupport() override;

    int AddRef() { return _AddRef(); }
    int Release() { return _Release(); }

    TExporterActions TerminateActions() const { return fTerminateActions; }
    void SetTerminateActions(TExporterActions Value) { fTerminateActions = Value; }

    // Queries of the class (asked of an instance here); the abstract ones
    // raise EAbstractError when a class leaves them out.
    virtual int ExporterRank() const;
    virtual int DefaultPercent() const;
    virtual void FinishFile(std::string_view FileName);
    virtual void PrintFile();
    virtual void Open(std::string_view FileName, TObject* SheetData, TObject* SheetInfo, bool ExportColumns);
    // Prints, finishes, opens and mails the file as TerminateActions ask.
    virtual void Close(std::string_view FileName);
    virtual std::string DisplayTitle() const;
    virtual TExporterActions SupportedActions() const;
    virtual std::string FileFilter() const;
    virtual void GetWorkBookName(std::string_view FileName, TStrings* Names) const;
    virtual std::string GetHeaderFooterHint() const;
    virtual bool CanUseInServerMode() const;
    // The extension of FileFilter's pattern (the part after the first "|",
    // from its first "."); empty when either is missing.
    std::string FileExt() const;

protected:
    TExporterActions fTerminateActions;
};

// A class reference of a TExporterSupport descendant, registered in the
// class registry; its default constructor makes an exporter.
using TExporterClass = TClass;

// The rank of an exporter class: asked of a fresh instance, released at once.
int ExporterRankOf(TExporterClass Class);

// Exporter classes, highest rank first.
class TExporterManager : public TSortedList
{
public:
    TExporterManager();
    ~TExporterManager() override;

    // Raises EInvalidCast for a class that makes no exporter.
    int RegisterExporter(TExporterClass Class);
    // DefaultExporter outside the list.
    TExporterClass getItem(int Index) const;

    TExporterClass DefaultExporter = nullptr;

protected:
    int Compare(void* Item1, void* Item2) const override;
};

// 0-15 for "0"-"9" and "A"-"F"; 0 for anything else, lower-case letters
// included.
int HexTokenDigit(char C);
// The 8 digits, most significant first; 0 unless Token has exactly 8
// characters.
std::uint32_t HexTokenToInt(std::string_view Token);
TColor HexTokenToColor(std::string_view Token);
// 8 upper-case digits; a system colour becomes its current value first.
std::string ColorToHexToken(TColor Color);
// Bold 1, italic 2, underline 4, strike-out 8, as 8 digits.
std::string FontStyleToHexToken(TFontStyles Style);
TFontStyles HexTokenToFontStyle(std::string_view Token);
// Delimiter, the number in the general form (15 significant digits, the
// locale's decimal separator), delimiter.
std::string DelimitNumber(char Delimiter, double Value);

extern TExporterManager* GlbExporterManager;

extern const TUnit UnitUExporter;
