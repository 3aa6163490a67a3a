#pragma once

// SVG documents: the element classes (each an XML element node that draws
// itself into an offscreen bitmap), the structure and reference elements,
// the style resolution that turns presentation attributes and style sheets
// into pen, brush and path settings, and the document that renders its tree,
// answers hit tests and reports invalidations. The document's critical
// section orders rendering against invalidations from other threads.

#include "gdipdraw.h"
#include "xmlcss.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "syssync.h"

#include "graphics.h"
#include "types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QRegion;
class TCanvas;
class TGraphic;
class TsvgContainerElement;
class TsvgDocument;
class TsvgAnimateElement;
class TsvgStyleElement;
class TsvgStyleCache;
class TsvgElementWatch;
class TsvgIdIndex;

enum TMouseState { msOutSide, msInside, msDown };
enum TsvgEvent {
    svgonNothing, svgonClick, svgonMouseOver, svgonMouseOut, svgonMouseDown, svgonMouseUp, svgonMouseMove,
    svgonAnimateStart, svgonAnimateEnd
};
enum TsvgAspectRatioMode { armNone, armMeet, armSlice };
enum TsvgStyleType {
    cstNotAStyle, cstStyleFill, cstStyleColor, cstStyleNumber, cstStyleNumberX, cstStyleNumberY, cstStyleAngle,
    cstStyleTransform, cstStyleLiteral, cstStyleCSS, cstStyleClass
};

// The event of the exact name ("onclick", ...); svgonNothing for any other.
TsvgEvent StrToSvgEvent(std::string_view Name);

// "0.0000" with "." whatever the locale.
std::string FloatToSvgText(double Value);

class TsvgEventHandler
{
public:
    TsvgEvent aEvent = svgonNothing;
    TNotifyEvent aHandler;
    bool aUseCapture = false;
};

// Owns its entries; the same handler may be listed twice.
class TsvgEventHandlerList
{
public:
    void add(TsvgEvent Evt, const TNotifyEvent& Handler, bool UseCapture);
    TsvgEventHandler* Find(TsvgEvent Evt, const TNotifyEvent& Handler) const;
    void remove(TsvgEvent Evt, const TNotifyEvent& Handler);
    void Execute(TObject* Sender, TsvgEvent Evt) const;
    TsvgEventHandler* getEvent(int Index) const { return FItems[static_cast<std::size_t>(Index)].get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TsvgEventHandler>> FItems;
};

// ---------------------------------------------------------------------------
// Element model

// Actions of MouseEvent.
enum : int { svgMouseOutside = 0, svgMousePress = 1, svgMouseRelease = 2, svgMouseMove = 3 };

class TsvgElement : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;
    ~TsvgElement() override;

    // The drawing protocol. List holds the properties handed down by the
    // caller; Matrix an extra transformation (null for none).
    virtual TsvgContainerElement* Container() const;
    virtual TGPRectF GetBounds() const { return fbounds; }
    virtual TsvgElement* FindReference(std::string_view Id);
    virtual void BuildPath(TdrawPath& Path, const TMatrix* Matrix);
    virtual void BuildPaths(TdrawPath& Path, const TMatrix* Matrix);
    virtual void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    virtual void DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    virtual void BeginDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    // Children first, then the element's own content (EndDraw, which runs
    // even when a child fails).
    virtual void Draw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    virtual void DrawItem(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    // Action: 0 not over the element, 1 press, 2 release, 3 move.
    virtual void MouseEvent(int Action, TGPPointF Pt, TShiftState Shift);
    // The element itself before its children.
    virtual TsvgElement* ElementAtPoint(TGPPointF Pt);
    virtual TsvgElement* getElementById(std::string_view Id);

    void addEventListener(TsvgEvent Evt, const TNotifyEvent& Handler, bool UseCapture);
    void removeEventListener(TsvgEvent Evt, const TNotifyEvent& Handler);
    const TsvgEventHandlerList* EventListeners() const { return fEvents.get(); }
    void FireEvent(TsvgEvent Evt);

    void StartPath(TdrawBitmap& Bitmap, TcssPropertyList& List);
    void FinishPath(TdrawBitmap& Bitmap, const TMatrix* Matrix);
    // The "transform" attributes from below the nearest container or undrawn
    // ancestor down to this element, outermost first, then Matrix; null
    // when none applies.
    std::unique_ptr<TMatrix> TransformChain(const TMatrix* Matrix) const;
    // "url(#id)" at the first character: true (Element may be null).
    bool FindUrlReference(std::string_view Text, TsvgElement*& Element);
    TsvgStyleElement* StyleElement();
    TGPRectF ContainerViewBox() const;

    double ParseNumber(std::string_view Text) const;
    double ToPixelsX(double Value, TdrawLengthUnit Unit) const;
    double ToPixelsY(double Value, TdrawLengthUnit Unit) const;
    double ToPixels(double Value, TdrawLengthUnit Unit) const;
    double LengthToPixelsX(std::string_view Text) const;
    double LengthToPixelsY(std::string_view Text) const;
    double LengthToPixels(std::string_view Text) const;

    // Style resolution.
    void ApplyStyle(TdrawBitmap& Bitmap, TcssPropertyList& List);
    // The outline of the clip path that the element's own "clip-path"
    // names (a clip path is not handed down: it cuts the element's
    // drawing, children included, in the element's own user units); null
    // for none.
    std::unique_ptr<TdrawPath> OwnClipPath();
    ARGB CurrentColor() const;

    TsvgDocument* SvgDocument() const;
    bool Displayed() const;
    std::string id() const { return AttributeValue("id"); }
    // id() == Id without copying the attribute.
    bool HasId(std::string_view Id) const;
    // The declarations of a "style" attribute of that text, each combining
    // as the attribute of its name does, parsed once while the text stays
    // the same.
    const TcssPropertyList& ParsedStyle(std::string_view Text);
    // The matrix of a "transform" text, parsed once while the text stays the
    // same (a text that does not parse raises each time).
    const TMatrix& ParsedTransform(std::string_view Text) const;
    std::int32_t Hit() const { return fHit; }
    std::int64_t PTime() const { return fPTime; }
    TMouseState MouseState() const { return fMouseState; }
    TPathModes EndPathMode() const { return fEndPathMode; }
    void SetBounds(const TGPRectF& Value) { fbounds = Value; }
    // The element's bounds in its own user units, before its own
    // "transform" and those above it, as its last drawing left them; none
    // when it drew nothing. Groups and links hold the union of their
    // children's, each in their units.
    virtual std::optional<TGPRectF> OwnBounds() const;
    // OwnBounds mapped through the element's own "transform": in its
    // parent's user units.
    std::optional<TGPRectF> BoundsInParent() const;
    // The union of the children's BoundsInParent; none when none drew.
    std::optional<TGPRectF> ChildrenBounds() const;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Whether Draw cuts the drawing by the element's own clip path: shapes
    // clip their outline as they paint it, viewports as they open.
    virtual bool ClipsWhenDrawn() const { return true; }
    void RunMouseState(int Action);
    // MouseEvent of each child while Self (this element) lives.
    void MouseEventToChildren(const TsvgElementWatch& Self, int Action, TGPPointF Pt, TShiftState Shift);
    TsvgElement* OwnerElement() const;
    // FindReference without the rendering's memory of earlier answers.
    TsvgElement* FindReferenceHere(std::string_view Id);
    // FindReferenceHere by a walk through the scopes.
    TsvgElement* ScanReference(std::string_view Id);

    std::int32_t fHit = 0;
    TsvgStyleElement* fStyle = nullptr;  // not owned; cleared when it goes
    std::unique_ptr<TsvgEventHandlerList> fEvents;
    TGPRectF fbounds;
    TMouseState fMouseState = msOutSide;
    TPathModes fEndPathMode;
    std::int64_t fPTime = 0;
    // Set while the element draws or builds through a reference, so that a
    // reference back to it on the same chain finds nothing.
    bool fReferencing = false;
    // Above zero while a reference draws or outlines the element: the use
    // element places it, and the transforms of its own ancestors do not.
    int fPlacedByReference = 0;
    friend class TsvgUseElement;
    // The outline of the element's stroke, kept for the next rendering.
    std::unique_ptr<TGPStrokeMemo> fStrokeMemo;
    // What OwnBounds answers.
    std::optional<TGPRectF> fOwnBounds;

private:
    std::string fParsedStyleText;
    std::unique_ptr<TcssPropertyList> fParsedStyle;
    mutable std::string fParsedTransformText;
    mutable std::unique_ptr<TMatrix> fParsedTransform;
};

// Adds the element's presentation attributes (and its ancestors' inherited
// ones first) to Props.
void CollectAttributeStyles(TsvgElement* Element, TcssPropertyList& Props, bool InheritedOnly);
// The document's style sheet, then those of "style" elements from the top
// down, matched against Item.
void CollectStyleSheets(TsvgElement* Element, TcssPropertyList& Props, const TxmlItem* Item);

// ---------------------------------------------------------------------------
// Structure and reference elements

class TsvgContainerElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;
    ~TsvgContainerElement() override;

    TsvgContainerElement* Container() const override;
    void DrawItem(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    // The children without Matrix: the viewport's world transform holds it.
    void DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    // Pt in the parent container's units, or in device units for the top
    // element of a document; the children are handed it in this
    // container's units.
    void MouseEvent(int Action, TGPPointF Pt, TShiftState Shift) override;
    TsvgElement* ElementAtPoint(TGPPointF Pt) override;
    virtual bool getElementRect(std::string_view Id, TGPRectF& Rect);

    double X() const;
    double Y() const;
    int Width() const;
    void SetWidth(int Value);
    int Height() const;
    void SetHeight(int Value);
    TGPRectF ViewBox() const;
    void SetViewBox(const TGPRectF& Value);
    TsvgAspectRatioMode AspectMode() const;
    void SetAspectMode(TsvgAspectRatioMode Value);
    // 0 min, 1 max, 2 mid.
    int AlignX() const;
    int AlignY() const;
    TDrawTransformation* WorldTransform() const { return fWorldTransform.get(); }

    double ViewportLengthX(std::string_view Text) const;
    double ViewportLengthY(std::string_view Text) const;
    void FitViewBox(TDrawTransformation& Transformation, const TGPRectF& Rect) const;
    void UpdateWorldTransform(const TGPRectF& Rect);
    void DrawInViewport(TGPRectF Rect, TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix);
    // A view box of a negative width or height: nothing is drawn.
    bool ViewBoxRefused() const;
    // The painted outlines as a region of the canvas; the caller owns it.
    std::unique_ptr<QRegion> getAsRegion(TCanvas& aCanvas, const TRect& iRect);

protected:
    bool ClipsWhenDrawn() const override { return false; }
    // A point as MouseEvent receives it, in this container's units.
    TGPPointF ToOwnUnits(TGPPointF Pt) const;
    bool HoldsPoint(TGPPointF Pt) const;

    std::unique_ptr<TDrawTransformation> fWorldTransform;
    // While the container draws: its viewport in the parent's units, and
    // the bitmap's transform around it (the parent's units into the
    // bitmap).
    TGPRectF fViewport;
    TMatrix fParentTransform;

private:
    double PercentBase(bool Horizontal) const;
};

class TsvgSVGElement : public TsvgContainerElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgContainerElement::TsvgContainerElement;
};

class TsvgImageElement : public TsvgContainerElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgContainerElement::TsvgContainerElement;
    ~TsvgImageElement() override;

    void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    void MouseEvent(int Action, TGPPointF Pt, TShiftState Shift) override;
    TsvgElement* getElementById(std::string_view Id) override;
    bool getElementRect(std::string_view Id, TGPRectF& Rect) override;

    TsvgDocument* imgDocument() const { return fDocument.get(); }
    bool isEmbedded() const;
    bool Embed();

private:
    void DrawNestedSvg(std::string_view iFileName, TdrawBitmap& Bitmap);
    void NestedInvalidate(TObject* Sender, const TRect& aRect);
    void NestedEvent(TsvgElement* Sender, TsvgEvent Event, int X, int Y);
    void NestedTranslateURI(TObject* Sender, std::string_view ihref, std::string& aFileName);
    void NestedFindEntity(TObject* Sender, std::string_view iName, std::string& aValue);

    std::unique_ptr<TsvgDocument> fDocument;
};

class TsvgStyleElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;
    ~TsvgStyleElement() override;

    // Parsed from the element's text at the first use; a parse error is
    // raised then, and the rules read before it stay.
    TcssDocument& Styles();
    void PopulateStyles(TcssPropertyList& ls, const TxmlItem* AnItem);

private:
    std::unique_ptr<TcssDocument> fStyles;
};

class TsvgDescElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;
};

class TsvgSwitchElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    TsvgElement* ChosenChild() const;
    void DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    TsvgElement* ElementAtPoint(TGPPointF Pt) override;
    std::optional<TGPRectF> OwnBounds() const override;
};

class TsvgGElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    TGPRectF GetBounds() const override;
    void BeginDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
};

class TsvgLinkElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    std::string Title() const;
    void SetTitle(std::string_view Value);
    std::string hRef() const;
    void SethRef(std::string_view Value);
    std::string Target() const { return AttributeValue("target"); }
    void SetTarget(std::string_view Value) { SetAttribute("target", Value); }
};

class TsvgUseElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    // Null for a reference that is not "#id", finds nothing, or is already
    // being followed on the current chain.
    TsvgElement* Referenced();
    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
    void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
};

class TsvgUnDrawElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    void DrawItem(TdrawBitmap&, TcssPropertyList&, const TMatrix*) override {}
    TsvgElement* ElementAtPoint(TGPPointF) override { return nullptr; }
    std::optional<TGPRectF> OwnBounds() const override { return std::nullopt; }
};

class TsvgDefElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;
};

class TsvgSymbolElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;
};

class TsvgPatternElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;
};

class TsvgClipPathElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    // The children's outlines in the alternate fill mode; empty while the
    // clip path is already being built on the current chain.
    std::unique_ptr<TdrawPath> Clip();
};

// ---------------------------------------------------------------------------
// Shapes, paths and text

// Shapes build their outline between StartPath and FinishPath, the latter
// also when building fails.
class TsvgDrawElement : public TsvgElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgElement::TsvgElement;

    void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;

protected:
    bool ClipsWhenDrawn() const override { return false; }
};

class TsvgPathElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;

private:
    // The figures the path data gave last time, replayed while the data
    // and the pen position it starts from stay the same.
    std::string fBuiltData;
    TGPPointF fBuiltFrom{};
    TGPPointF fBuiltPen{};
    int fBuiltOpen = 0;
    std::unique_ptr<TGPGraphicsPath> fBuilt;
};

// Replays SVG path data onto Path; Q, q, T and t are skipped with their
// numbers. Answers the count of figures left open.
int BuildSvgPathData(TdrawPath& Path, std::string_view Data);

class TdrawRectElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
};

class TsvgEllipseElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
    virtual void GetRadii(double& rx, double& ry) const;
};

class TsvgCircleElement : public TsvgEllipseElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgEllipseElement::TsvgEllipseElement;

    void GetRadii(double& rx, double& ry) const override;
};

class TsvgLineElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
};

class TsvgPolylineElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
};

class TsvgPolygonElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
};

class TsvgTSpanElement : public TsvgDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgDrawElement::TsvgDrawElement;

    void BuildPath(TdrawPath& Path, const TMatrix* Matrix) override;
};

class TsvgTextElement : public TsvgTSpanElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgTSpanElement::TsvgTSpanElement;

    void EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix) override;
    void DrawChildren(TdrawBitmap&, TcssPropertyList&, const TMatrix*) override {}

    TsvgGElement* GroupElement() const;
    std::string ElementText() const;
    void SetElementText(std::string_view Value);
    // $20000000 when no fill is stated.
    ARGB TextColor() const;
    void SetTextColor(std::int32_t Value);
    // The fill colour of the first "animate" child that begins on
    // "mouseover" ("mouseout"); $20000000 without one.
    ARGB OverColor() const;
    void SetOverColor(std::int32_t Value);
    ARGB OutColor() const;
    void SetOutColor(std::int32_t Value);
    std::string OnClickEvent() const;
    void SetOnClickEvent(std::string_view Value);
    bool ReplaceText(std::string_view OldText, std::string_view NewText);

private:
    void DrawRun(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix, std::string_view Text,
                 bool SetPosition);
    TsvgAnimateElement* HoverAnimation(std::string_view Begin) const;
    ARGB HoverColor(std::string_view Begin) const;
    void SetHoverColor(std::string_view Begin, std::int32_t Value);
};

// ---------------------------------------------------------------------------
// Gradients

class TsvgLinearGradientStopElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    ARGB StopColor(TsvgElement* Caller) const;
    float StopOffset() const;
};

enum TsvgGradientBrushKind { gbkLinear, gbkRadial };

class TsvgGradientElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    // A new brush of the kind asked for, after those of the gradients this
    // one references; a gradient already building on the current chain
    // counts as a reference that finds nothing.
    virtual std::unique_ptr<TdrawGradientBrush> BuildBrush(TsvgGradientBrushKind Kind, TsvgElement* Caller);
    virtual std::unique_ptr<TdrawGradientBrush> Brush(TsvgElement* Caller) = 0;
};

class TsvglinearGradientElement : public TsvgGradientElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgGradientElement::TsvgGradientElement;

    std::unique_ptr<TdrawGradientBrush> BuildBrush(TsvgGradientBrushKind Kind, TsvgElement* Caller) override;
    std::unique_ptr<TdrawGradientBrush> Brush(TsvgElement* Caller) override;
};

class TsvgRadialGradientElement : public TsvgGradientElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgGradientElement::TsvgGradientElement;

    std::unique_ptr<TdrawGradientBrush> BuildBrush(TsvgGradientBrushKind Kind, TsvgElement* Caller) override;
    std::unique_ptr<TdrawGradientBrush> Brush(TsvgElement* Caller) override;
};

// ---------------------------------------------------------------------------
// Filters

class TsvgFilterElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    // A new filter: the referenced filter's primitives first, then this
    // one's. A filter already building on the current chain counts as a
    // reference that finds nothing.
    virtual std::unique_ptr<TdrawFilter> BuildFilter();
};

// Builds the filter of a "filter" value naming a filter element; null for
// none, another element or nothing found.
std::unique_ptr<TdrawFilter> FilterOfValue(TsvgElement& Element, std::string_view Value);
// Whether such a filter would be built.
bool HasFilterOfValue(TsvgElement& Element, std::string_view Value);

class TsvgFilterCmd : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    virtual TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) = 0;

protected:
    // Appends a command of Class with the subregion, "in" and "result".
    TdrawFilterCmd* AddCommand(TdrawFilter& Filter, TdrawFilterCmdClass Class);
    double Number(std::string_view Name, std::string_view Default) const;
};

class TsvgFilterCmd_feBlend : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feColorMatrix : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feComponentTransfer : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feComposite : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feConvolveMatrix : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feDiffuseLighting : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feDisplacementMap : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feFlood : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feGaussianBlur : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feMerge : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feMorphology : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feOffset : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feSpecularLighting : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feTestPattern : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feTile : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feTurbulence : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
};

class TsvgFilterCmd_feImage : public TsvgFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgFilterCmd::TsvgFilterCmd;

    TdrawFilterCmd* BuildCommand(TdrawFilter& Filter) override;
    // Draws what "xlink:href" names into Target; nothing while this element
    // is already rendering on the current chain.
    void RenderImage(TdrawFilterCmdImage* Sender, TdrawBitmap* Target, const TMatrix* Matrix);

private:
    void NestedInvalidate(TObject* Sender, const TRect& aRect);
    void NestedEvent(TsvgElement* Sender, TsvgEvent Event, int X, int Y);
    void NestedTranslateURI(TObject* Sender, std::string_view ihref, std::string& aFileName);
    void NestedFindEntity(TObject* Sender, std::string_view iName, std::string& aValue);
};

class TsvgfeFunc : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;

    void Fill(TdrawFilterComponentTransferFunc& Func) const;
};

class TsvgfeFuncR : public TsvgfeFunc
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgfeFunc::TsvgfeFunc;
};

class TsvgfeFuncG : public TsvgfeFunc
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgfeFunc::TsvgfeFunc;
};

class TsvgfeFuncB : public TsvgfeFunc
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgfeFunc::TsvgfeFunc;
};

class TsvgfeFuncA : public TsvgfeFunc
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgfeFunc::TsvgfeFunc;
};

// ---------------------------------------------------------------------------
// Animation

enum TsvgAnimateState { tsIdle, tsRun };
enum TsvgInterpolationMode { imLinear, imDiscrete, imPaced, imspLine };
enum TsvgAdditiveMode { amReplace, amSum };
enum TsvgAccumulateMode { acNone, acSum };
enum TAnimateTransformType { atTranslate, atScale, atRotate, atSkewX, atSkewY };

// The clock of the animations, in milliseconds on a monotonic scale; tests
// put their own in its place.
using TsvgAnimationClock = double (*)();
extern TsvgAnimationClock SvgAnimationClock;
double SvgMonotonicMilliseconds();

struct TsvgAnimateValue
{
    std::string aValue;
    double aPosition = 0;
};

class TsvgAnimateValueList
{
public:
    // Without key times the values are spaced evenly: value i at i / (n - 1)
    // (linear), i / n (discrete). A key time that is no number raises
    // EConvertError.
    TsvgAnimateValueList(std::string_view Values, std::string_view KeyTimes, TsvgInterpolationMode Mode);

    int Count() const { return static_cast<int>(FItems.size()); }
    const TsvgAnimateValue* getItem(int Index) const { return &FItems[static_cast<std::size_t>(Index)]; }
    const TsvgAnimateValue* getItemAtPosition(double X) const;
    void getBoundsAtPosition(double X, const TsvgAnimateValue*& Low, const TsvgAnimateValue*& High) const;

private:
    std::vector<TsvgAnimateValue> FItems;
};

class TsvgAnimatedElement : public TsvgUnDrawElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgUnDrawElement::TsvgUnDrawElement;
    // Stops and joins the step thread.
    ~TsvgAnimatedElement() override;

    // From the parent's FireEvent: starts when "begin" names Evt.
    void TriggerBegin(TsvgEvent Evt);
    virtual bool CanBegin();
    void StartAnimation();
    // One step; the step thread runs it every ResolutionMS, holding the
    // document's lock.
    void Step();
    void StopAnimation();
    void NotifyTarget(TsvgEvent Evt);
    // Stops the step thread and waits for it (and for a finished one).
    void StopThreads();

    TsvgElement* TargetElement();
    void SaveInitialValue();
    bool SetTargetValue(std::string_view Value);
    virtual void RestoreInitialValue();
    virtual bool BeginValues() = 0;
    virtual bool EndValues();
    virtual bool ApplyPosition() = 0;

    unsigned ResolutionMS() const { return fResolutionMS; }
    void SetResolutionMS(unsigned Value) { fResolutionMS = Value; }
    double DurationMS() const { return fDurationMS; }
    double Position() const { return fPosition; }
    TsvgAnimateState State() const { return fState; }
    TsvgInterpolationMode InterpolationMode() const { return fInterpolationMode; }
    const std::string& InitialAttributeValue() const { return fInitial; }
    TsvgAdditiveMode Additive() const;
    TsvgAccumulateMode Accumulate() const;
    const TsvgAnimateValueList* Values() const { return fValues.get(); }

protected:
    void MakeValues();

    unsigned fResolutionMS = 40;
    double fDurationMS = 0;
    double fTimeStart = 0;
    double fTimeEnd = 0;
    double fPosition = 0;
    TsvgAnimateState fState = tsIdle;
    TsvgInterpolationMode fInterpolationMode = imLinear;
    std::string fInitial;
    std::unique_ptr<TsvgAnimateValueList> fValues;

private:
    // One run of the step thread: its stop flag and the wake-up of its sleep.
    struct TRun
    {
        std::mutex Lock;
        std::condition_variable Wake;
        std::atomic<bool> Stop{false};
    };
    void RunSteps(TRun* Run);
    void InvalidateTarget();
    static void Halt(TRun* Run);

    std::unique_ptr<TRun> FRun;
    std::thread FThread;
    // A thread that ended its own run and may still be returning.
    std::unique_ptr<TRun> FRetiredRun;
    std::thread FRetired;
    bool FStarting = false;
};

class TsvgAnimateElement : public TsvgAnimatedElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgAnimatedElement::TsvgAnimatedElement;
    // The step thread calls this class's operations: it stops first.
    ~TsvgAnimateElement() override;

    bool CanBegin() override;
    virtual bool CanAnimateType(TsvgStyleType Type) const;
    bool BeginValues() override;
    bool ApplyPosition() override;

private:
    double Convert(std::string_view Text) const;

    TsvgStyleType fType = cstNotAStyle;
    const TsvgAnimateValue* fPrevious = nullptr;
    double fFrom = 0;
    double fTo = 0;
};

class TsvgSetElement : public TsvgAnimatedElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgAnimatedElement::TsvgAnimatedElement;
    // The step thread calls this class's operations: it stops first.
    ~TsvgSetElement() override;

    bool BeginValues() override;
    bool ApplyPosition() override { return false; }
};

struct TTransformData
{
    TAnimateTransformType aType = atTranslate;
    double a = 0, b = 0, c = 0;  // tx ty | sx sy | angle cx cy | skew
};

class TsvgAnimateTransformElement : public TsvgAnimatedElement
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TsvgAnimatedElement::TsvgAnimatedElement;
    // The step thread calls this class's operations: it stops first.
    ~TsvgAnimateTransformElement() override;

    TAnimateTransformType TransformType() const;
    TTransformData Parse(std::string_view Text);
    static std::string TransformText(const TTransformData& T);
    bool ApplyTransform(const TTransformData& T);
    bool BeginValues() override;
    bool ApplyPosition() override;

private:
    const TsvgAnimateValue* fPrevious = nullptr;
    TTransformData fFrom;
    TTransformData fTo;
};

// The most elements one rendering draws or outlines through "use"
// references: 100,000 unless set. A fuzzer lowers it, as the
// sanitizers multiply the cost of each element.
void SetSvgReferenceBudget(long Elements);

// Image helpers, also used by the filter image primitive.
std::string DataUriImageType(std::string_view Uri);
// Decodes Data into a new file of the user's temporary folder, loads it as
// a bitmap (its colour profile applied), deletes the file and draws it. Data
// that does not decode, or decompresses past the bound, draws nothing.
void DrawDataUriImage(std::string_view Data, std::string_view ImageType, TdrawBitmap& Bitmap);
void DrawImageFile(std::string_view iFileName, TdrawBitmap& Bitmap);
std::string FileToBase64(std::string_view FileName);

// ---------------------------------------------------------------------------
// Style classes

class TsvgStyle : public TcssProperty
{
public:
    TsvgStyle();
    TsvgStyle(std::string_view iName, TsvgStyleType iType, std::string_view iDefault, TcssPropertyAssignOpe Ope,
              bool iInherits);
    ~TsvgStyle() override;

    void Assign(const TcssProperty* Value) override;

    std::string aDefault;
    TsvgStyleType aSvgType = cstNotAStyle;
    bool aInherits = false;
};

class TsvgStyleList : public TcssPropertyList
{
public:
    static const TcssPropertyListClassInfo ClassRef;

    TcssPropertyClass PropertyClass() const override;
    using TcssPropertyList::Add;
    TcssProperty* Add(std::string_view iName, TsvgStyleType iType, std::string_view iDefault,
                      TcssPropertyAssignOpe Ope, bool iInherits);
    TsvgStyleType isStyle(std::string_view s) const;
    void CopyDefaultTo(TcssPropertyList& ls) const;
};

class TsvgStyleDocument : public TcssDocument
{
public:
    TcssPropertyListClass RuleClass() const override;
};

// The presentation attributes with their kinds, defaults and inheritance;
// read only after the unit's start.
extern TsvgStyleList* SvgStyleTable;

// ---------------------------------------------------------------------------
// Document

using TsvgInvalidateEvent = TMethod<void(TObject* Sender, const TRect& aRect)>;
using TsvgEventNotify = TMethod<void(TsvgElement* Sender, TsvgEvent Event, int X, int Y)>;

class TsvgDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TsvgDocument(TComponent* AOwner);
    ~TsvgDocument() override;

    TClass GetItemClass(std::string_view Name) const override;
    void BeforeLoad() override;
    void AfterLoad() override;
    void Clear() override;

    TsvgSVGElement* svg() const { return fsvg; }
    TcssDocument& Styles();
    bool HasStyles() const { return fstyles != nullptr; }
    TdrawBitmap* Bitmap() const { return fBitmap.get(); }
    const TDrawTransformation* CanvasTransform() const { return fCanvasTransform.get(); }
    int InterpolationFactor() const { return fInterpolationFactor; }
    void SetInterpolationFactor(int Value) { fInterpolationFactor = Value; }
    double Opacity() const { return fOpacity; }
    // Limited to 0..1.
    void SetOpacity(double Value);
    int Width() const;
    int Height() const;
    std::int64_t BuildTime() const { return fBTime; }
    std::int64_t DrawTime() const { return fDTime; }

    // Renders when the size differs or an invalidation came.
    void RenderBitmap(int iWidth, int iHeight);
    // A null canvas only renders.
    void Draw(TCanvas* aCanvas, const TRect& iRect);
    void Preload(std::string_view iSourceName);
    bool ExportToPng(std::string_view iFileName, int aWidth, int aHeight);
    void ExportToGraphic(unsigned aWidth, unsigned aHeight, TGraphic& aGraphic);
    void EmbedAllImages();
    // Frees the gradients that no rendering used.
    void CleanUp();
    void Resize(int iWidth, int iHeight, int iAspectRatio);

    TsvgElement* getElementById(std::string_view Id) const;
    TRect getElementRect(TsvgElement* Elt) const;
    TRect getElementRect(std::string_view Id) const;
    std::unique_ptr<QRegion> getElementRegion(std::string_view Id, TCanvas& aCanvas, const TRect& iRect);
    TsvgElement* getElementAtXY(int X, int Y) const;
    void MouseDown(TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    void MouseUp(TShiftState Shift, int X, int Y);
    // Mouse input in the root's device coordinates (nested documents).
    void DispatchMouse(int Action, TShiftState Shift, TGPPointF Pt);

    void Invalidate(TsvgElement* Sender);
    void Lock() { LockCriticalSection(fLock); }
    void Unlock() { UnlockCriticalSection(fLock); }
    bool TryLock() { return TryLockCriticalSection(fLock); }
    void DoEvent(TsvgElement* Sender, TsvgEvent Event);
    void PopulateStyles(TcssPropertyList& List, const TxmlItem* Item);
    TDrawTransformation* GetWorldTransform() const;

    // The local-URI translation that every reference of the document goes
    // through.
    std::string TranslateURI(std::string_view href);
    // The document whose image element draws this one (nested SVG files).
    TsvgDocument* OuterDocument() const { return fOuter; }
    void SetOuterDocument(TsvgDocument* Value) { fOuter = Value; }
    // Whether the file is this document's or that of one drawing it.
    bool FileOnChain(std::string_view FileName) const;
    // The document whose rendering draws this one: itself, or the outermost
    // document of an image chain.
    TsvgDocument* RenderingDocument();
    // Stops and joins every animation's step thread.
    void StopAnimations();
    // The document's elements by id, for references.
    TsvgIdIndex& IdIndex() const;

    TsvgInvalidateEvent OnInvalidate;
    TsvgEventNotify OnEvent;
    TNotifyEvent OnStatisticsChange;
    TxmlTranslateLocalURIEvent OnTranslateLocalURI;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void DispatchCanvasMouse(int Action, TShiftState Shift, int X, int Y);

    TsvgSVGElement* fsvg = nullptr;
    std::unique_ptr<TcssDocument> fstyles;
    std::unique_ptr<TdrawBitmap> fBitmap;
    // Kept from one rendering to the next while the tree holds still.
    std::unique_ptr<TsvgStyleCache> fStyleCache;
    const std::unique_ptr<TsvgIdIndex> fIdIndex;
    std::unique_ptr<TDrawTransformation> fCanvasTransform;
    int fInterpolationFactor = 1;
    mutable TOSCriticalSection fLock;
    bool fMustRedraw = false;
    // The failure of the last rendering and the size it was asked at.
    std::exception_ptr fFailure;
    int fFailedWidth = 0;
    int fFailedHeight = 0;
    int fMouseX = 0;
    int fMouseY = 0;
    double fOpacity = 1;
    std::int64_t fBTime = 0;
    std::int64_t fDTime = 0;
    TsvgDocument* fOuter = nullptr;
};

// ---------------------------------------------------------------------------
// Picture class

// An SVG file wherever the platform expects a picture. Renders at twice the
// document size, scaled into the drawing rectangle; invalidations of the
// document reach picture holders through the progress notification.
class TsvgGraphic : public TGraphic
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TsvgGraphic();
    ~TsvgGraphic() override;

    void Assign(const TPersistent* Source) override;
    bool Empty() const override;
    int Width() const override;
    void SetWidth(int Value) override;
    int Height() const override;
    void SetHeight(int Value) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromFile(std::string_view FileName) override;

    TsvgDocument& Document() const { return *fDocument; }
    // Keeps its own document and takes Value's content, with its style
    // sheet instructions and the file name (and address) that relative
    // references resolve against; null empties it.
    void SetDocument(const TsvgDocument* Value);
    void Preload(std::string_view iCacheName);

protected:
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;

private:
    void DocumentInvalidated(TObject* Sender, const TRect& aRect);

    std::unique_ptr<TsvgDocument> fDocument;
    // Lives on the thread that made the picture: notifications raised on
    // other threads are queued to it, and dropped once it is gone.
    std::unique_ptr<QObject> fNotifier;
    std::int32_t fWidth = 0;
    std::int32_t fHeight = 0;
};

// The SVG namespace, and the template of a new SVG document.
extern const char* const SvgNameSpaceURI;
extern const char* const SvgDocumentTemplate;

// Registers the SVG document class and the "svg" picture format and builds
// SvgStyleTable; its end undoes both. Needs UnitXmlDocMapper and
// UnitGraphics started before it.
extern const TUnit UnitXmlSvg;
