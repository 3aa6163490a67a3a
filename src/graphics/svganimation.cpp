/*
 * Drives the SVG animation elements: a begin event starts a timed run that rewrites an attribute
 * of a target element and invalidates that target in the document. The base class owns the run:
 * TriggerBegin asks CanBegin and calls StartAnimation, which calls BeginValues and starts a
 * thread. That thread calls Step, which turns the clock into fPosition, calls ApplyPosition and,
 * once the time is up, StopAnimation. The derived classes supply the values: interpolated numbers,
 * one value set at the start, or transform text. Steps and triggered starts hold the rendering
 * document's lock, and a TRun carries the stop signal to its thread.
 */
#include "xmlsvg.h"

#include "ustring.h"

#include <chrono>
#include <cmath>

// The parent pointers repeat the C++ bases. With constinit an initialiser that would have to run
// at start-up does not compile.
constinit const TClassInfo TsvgAnimatedElement::ClassInfo =
    MakeClassInfo<TsvgAnimatedElement>("TsvgAnimatedElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgAnimateElement::ClassInfo =
    MakeClassInfo<TsvgAnimateElement>("TsvgAnimateElement", &TsvgAnimatedElement::ClassInfo);
constinit const TClassInfo TsvgSetElement::ClassInfo =
    MakeClassInfo<TsvgSetElement>("TsvgSetElement", &TsvgAnimatedElement::ClassInfo);
constinit const TClassInfo TsvgAnimateTransformElement::ClassInfo =
    MakeClassInfo<TsvgAnimateTransformElement>("TsvgAnimateTransformElement", &TsvgAnimatedElement::ClassInfo);

namespace {

// Stands in fInitial for an attribute the target did not have. It keeps a missing attribute apart
// from an empty one: the restore deletes the first and writes back the second.
constexpr std::string_view NotDefined = "<not-defined>";

// The parts are views into Text, so a caller must keep that string alive while it uses them. Empty
// parts are kept: "a;;b" gives three parts and an empty text gives one empty part.
std::vector<std::string_view> SplitAt(std::string_view Text, char Separator)
{
    std::vector<std::string_view> Parts;
    std::size_t From = 0;
    while (true) {
        const std::size_t At = Text.find(Separator, From);
        Parts.push_back(Text.substr(From, At == std::string_view::npos ? std::string_view::npos : At - From));
        if (At == std::string_view::npos)
            return Parts;
        From = At + 1;
    }
}

} // namespace

// A steady clock does not jump when the system time is set, so a running animation keeps its pace.
double SvgMonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// StartAnimation and Step both read the time through this pointer. A replacement must count
// milliseconds from one fixed origin and must bear calls from the step threads.
TsvgAnimationClock SvgAnimationClock = &SvgMonotonicMilliseconds;

// ---------------------------------------------------------------- value lists

TsvgAnimateValueList::TsvgAnimateValueList(std::string_view Values, std::string_view KeyTimes,
                                           TsvgInterpolationMode Mode)
{
    for (std::string_view V : SplitAt(Values, ';'))
        FItems.push_back({std::string(V), 0});
    // Given key times replace the even spacing below. They are matched to the values by index:
    // surplus times are ignored, and a value without a time stays at 0.
    if (!KeyTimes.empty()) {
        const auto Times = SplitAt(KeyTimes, ';');
        for (std::size_t I = 0; I < Times.size() && I < FItems.size(); ++I)
            FItems[I].aPosition = DrawStrToFloat(Trim(Times[I]));
        return;
    }
    // A discrete value holds for an equal share of the duration, so three values start at 0, 1/3
    // and 2/3. In the other modes the last value belongs to the end, so three values lie at 0, 0.5
    // and 1. The test of N avoids a division by zero for a single value.
    const std::size_t N = FItems.size();
    for (std::size_t I = 0; I < N; ++I) {
        if (Mode == imDiscrete)
            FItems[I].aPosition = double(I) / double(N);
        else
            FItems[I].aPosition = N > 1 ? double(I) / double(N - 1) : 0;
    }
}

// Looks for neighbours with Low at or before X and High after it. Two items at the same position
// cannot be such a pair, as no X lies between them. Before the first position both results are the
// first item, beyond the last both are the last, and for an empty list both are null. The pointers
// lead into FItems and are valid as long as the list is.
void TsvgAnimateValueList::getBoundsAtPosition(double X, const TsvgAnimateValue*& Low,
                                               const TsvgAnimateValue*& High) const
{
    Low = High = nullptr;
    if (FItems.empty())
        return;
    for (std::size_t I = 0; I + 1 < FItems.size(); ++I)
        if (FItems[I].aPosition <= X && X < FItems[I + 1].aPosition) {
            Low = &FItems[I];
            High = &FItems[I + 1];
            return;
        }
    Low = High = X > FItems.back().aPosition ? &FItems.back() : &FItems.front();
}

// An item holds until the next one's position. With three discrete values, 0.5 gives the second
// (1/3 to 2/3), and 0.9, beyond the last position, gives the third.
const TsvgAnimateValue* TsvgAnimateValueList::getItemAtPosition(double X) const
{
    const TsvgAnimateValue* Low = nullptr;
    const TsvgAnimateValue* High = nullptr;
    getBoundsAtPosition(X, Low, High);
    return Low;
}

// ---------------------------------------------------------------- animated element

TsvgAnimatedElement::~TsvgAnimatedElement()
{
    StopThreads();
}

// Asks a run to stop but does not wait for it. Stop is set under the lock so that a thread that
// has just tested it and is about to sleep cannot miss the wake-up.
void TsvgAnimatedElement::Halt(TRun* Run)
{
    if (!Run)
        return;
    {
        std::lock_guard Guard(Run->Lock);
        Run->Stop = true;
    }
    Run->Wake.notify_all();
}

// Both runs are told to stop before either thread is joined, so that the waits overlap. The TRun
// objects are freed after the joins because RunSteps reads its own until it returns. A second call
// finds nothing to join, so a derived destructor and the base one can both make it.
void TsvgAnimatedElement::StopThreads()
{
    Halt(FRun.get());
    Halt(FRetiredRun.get());
    const auto Self = std::this_thread::get_id();
    for (std::thread* T : {&FThread, &FRetired})
        if (T->joinable()) {
            if (T->get_id() == Self)
                T->detach();  // an animation freed by its own step: nothing to wait for
            else
                T->join();
        }
    FRun.reset();
    FRetiredRun.reset();
    fState = tsIdle;  // no step runs any more
}

// Without an xlink:href the element animates its owner. Otherwise the text after '#' is looked up,
// or the whole text when it has no '#'. The result can be null, which callers test or rule out
// through CanBegin.
TsvgElement* TsvgAnimatedElement::TargetElement()
{
    const std::string Href = AttributeValue("xlink:href");
    if (Href.empty())
        return OwnerElement();
    const std::size_t Hash = Href.find('#');
    return FindReference(Hash == std::string::npos ? std::string_view(Href) : std::string_view(Href).substr(Hash + 1));
}

TsvgAdditiveMode TsvgAnimatedElement::Additive() const
{
    return AttributeValue("additive") == "sum" ? amSum : amReplace;
}

TsvgAccumulateMode TsvgAnimatedElement::Accumulate() const
{
    return AttributeValue("accumulate") == "sum" ? acSum : acNone;
}

bool TsvgAnimatedElement::CanBegin()
{
    return fState == tsIdle && TargetElement() != nullptr;
}

// Starts the animation if its begin list, separated by semicolons, names Evt and CanBegin agrees.
void TsvgAnimatedElement::TriggerBegin(TsvgEvent Evt)
{
    // The state and the target's attributes are shared with the step
    // threads: a start holds the lock of the document that renders them.
    TsvgDocument* Doc = SvgDocument();
    TsvgDocument* Owner = Doc ? Doc->RenderingDocument() : nullptr;
    // Releases the lock on each of the returns below and on an exception. Without a rendering
    // document it does nothing.
    struct TGuard
    {
        TsvgDocument* Owner;
        explicit TGuard(TsvgDocument* O) : Owner(O)
        {
            if (Owner)
                Owner->Lock();
        }
        ~TGuard()
        {
            if (Owner)
                Owner->Unlock();
        }
    } Guard(Owner);
    // Tested with the lock held, so that a step ending the run on its thread cannot change the
    // state between this test and the start.
    if (!CanBegin())
        return;
    const std::string Begin = AttributeValue("begin");
    for (std::string_view Part : SplitAt(Begin, ';'))
        if (StrToSvgEvent(Part) == Evt) {
            // The first match is enough: an event listed twice starts one run.
            StartAnimation();
            return;
        }
}

// Passes the event on to the target if the notify list names it. Handlers can start animations
// from here, this one included, so callers must have their state in order before the call.
void TsvgAnimatedElement::NotifyTarget(TsvgEvent Evt)
{
    TsvgElement* Target = TargetElement();
    if (!Target)
        return;
    const std::string Notify = AttributeValue("notify");
    for (std::string_view Part : SplitAt(Notify, ';'))
        if (StrToSvgEvent(Part) == Evt) {
            Target->FireEvent(Evt);
            return;
        }
}

// Needs fInterpolationMode to be set, since the spacing depends on it. Without a values attribute
// the list of an earlier run is dropped, and from, to and by apply instead.
void TsvgAnimatedElement::MakeValues()
{
    if (!HasAttribute("values")) {
        fValues.reset();
        return;
    }
    fValues = std::make_unique<TsvgAnimateValueList>(AttributeValue("values"), AttributeValue("keyTimes"),
                                                     fInterpolationMode);
}

void TsvgAnimatedElement::InvalidateTarget()
{
    TsvgDocument* Doc = SvgDocument();
    if (Doc)
        Doc->Invalidate(TargetElement());
}

void TsvgAnimatedElement::StartAnimation()
{
    // Animations of no duration can start each other in a ring: one already
    // starting on this call chain does not start again.
    if (FStarting)
        return;
    // The start event goes out while fState can still be idle, so CanBegin alone would not stop a
    // ring. The flag stays set until this call returns, which also covers the end event of an
    // animation of no duration.
    FStarting = true;
    struct TClear
    {
        bool& Flag;
        ~TClear() { Flag = false; }
    } Clear{FStarting};

    NotifyTarget(svgonAnimateStart);
    // Seconds become milliseconds, so 2 seconds give 2000; a number in another unit is taken as it
    // stands. Without a dur attribute fDurationMS keeps its value.
    if (HasAttribute("dur")) {
        TdrawLengthUnit Unit;
        const double Dur = StrToLength(AttributeValue("dur"), Unit);
        fDurationMS = Unit == duSEC ? Dur * 1000 : Dur;
    }
    const std::string Mode = GetAttribute("calcMode", "linear");
    fInterpolationMode = Mode == "discrete" ? imDiscrete : Mode == "paced" ? imPaced : Mode == "spLine" ? imspLine
                                                                                                          : imLinear;
    // Comes after the mode, which MakeValues reads, and before the state changes, so that an
    // exception from a value that does not convert leaves fState as it was. True means that the
    // target was already changed.
    if (BeginValues())
        InvalidateTarget();
    fState = tsRun;
    fTimeStart = SvgAnimationClock();
    fTimeEnd = fTimeStart + fDurationMS;
    fPosition = 0;
    // There is nothing to step through, so the run ends in this call and no thread is made.
    if (fDurationMS == 0) {
        StopAnimation();
        return;
    }
    // A thread that ended its own earlier run may still be returning.
    if (FRetired.joinable() && FRetired.get_id() != std::this_thread::get_id())
        FRetired.join();
    // FThread must not be joinable when it is assigned below, or the program terminates. Another
    // thread is stopped and joined. A step that restarts its own animation cannot join itself, so
    // its thread and TRun move to the retired pair, which keeps the TRun alive until RunSteps has
    // returned.
    if (FThread.joinable()) {
        Halt(FRun.get());
        if (FThread.get_id() == std::this_thread::get_id()) {
            if (FRetired.joinable())
                FRetired.detach();
            FRetired = std::move(FThread);
            FRetiredRun = std::move(FRun);
        } else {
            FThread.join();
        }
    }
    FRun = std::make_unique<TRun>();
    FThread = std::thread(&TsvgAnimatedElement::RunSteps, this, FRun.get());
}

// The body of a step thread. Run is passed in rather than read from FRun, because a restart gives
// FRun a new object while this thread still has to see its own stop.
void TsvgAnimatedElement::RunSteps(TRun* Run)
{
    TsvgDocument* Doc = SvgDocument();
    TsvgDocument* Owner = Doc ? Doc->RenderingDocument() : nullptr;
    while (true) {
        {
            std::unique_lock Guard(Run->Lock);
            // Serves as both the pause between steps and the stop signal: true means stopped,
            // false that fResolutionMS has passed.
            if (Run->Wake.wait_for(Guard, std::chrono::milliseconds(fResolutionMS), [Run] { return Run->Stop.load(); }))
                return;
        }
        // Wait for the document's lock without missing a stop, so that a
        // thread holding the lock can stop and join this one.
        bool Locked = false;
        while (!Run->Stop) {
            if (!Owner || Owner->TryLock()) {
                Locked = true;
                break;
            }
            std::unique_lock Guard(Run->Lock);
            Run->Wake.wait_for(Guard, std::chrono::milliseconds(1), [Run] { return Run->Stop.load(); });
        }
        if (!Locked)
            return;
        try {
            // A stop can arrive between taking the lock and this line.
            if (!Run->Stop)
                Step();
        } catch (...) {
            // A value that does not convert ends the animation as its end would.
            try {
                StopAnimation();
            } catch (...) {
                // Restoring the value or notifying the target can throw too. The run is then ended
                // without them, as an exception leaving a thread's function would terminate the
                // program.
                fState = tsIdle;
                Halt(FRun.get());
            }
        }
        if (Owner)
            Owner->Unlock();
        // After StopAnimation this is set, so the thread leaves without another pause.
        if (Run->Stop)
            return;
    }
}

// fPosition is the elapsed share of the duration: 500 ms into 2000 gives 0.25. The last value is
// applied before the end is handled, so an animation that is not removed leaves it in place.
void TsvgAnimatedElement::Step()
{
    if (fState != tsRun)
        return;
    const double Now = SvgAnimationClock();
    fPosition = fDurationMS != 0 ? (Now - fTimeStart) / fDurationMS : 1;
    if (ApplyPosition())
        InvalidateTarget();
    if (Now >= fTimeEnd)
        StopAnimation();
}

// The order matters. The run is halted and the state idle before the end event goes out, because
// that event may start this animation again; halting afterwards would stop the new run. The
// initial value is also back by then, so a restart saves the right one.
void TsvgAnimatedElement::StopAnimation()
{
    Halt(FRun.get());
    fState = tsIdle;
    if (EndValues())
        InvalidateTarget();
    NotifyTarget(svgonAnimateEnd);
}

// A missing fill counts as "remove" and restores the initial value. With another fill the target
// keeps what was last written. The result tells whether the target was changed.
bool TsvgAnimatedElement::EndValues()
{
    if (GetAttribute("fill", "remove") != "remove")
        return false;
    RestoreInitialValue();
    return true;
}

void TsvgAnimatedElement::RestoreInitialValue()
{
    const std::string Name = AttributeValue("attributeName");
    TsvgElement* Target = TargetElement();
    if (Name.empty() || !Target)
        return;
    if (fInitial == NotDefined)
        Target->DeleteAttribute(Name);
    else
        Target->SetAttribute(Name, fInitial);
}

// Must run before the first write to the target, or the restore would bring back an animated
// value.
void TsvgAnimatedElement::SaveInitialValue()
{
    const std::string Name = AttributeValue("attributeName");
    TsvgElement* Target = TargetElement();
    if (Name.empty() || !Target) {
        fInitial.clear();
        return;
    }
    const TxmlAttribute* A = Target->getAttByName(Name);
    fInitial = A ? A->Value() : std::string(NotDefined);
}

bool TsvgAnimatedElement::SetTargetValue(std::string_view Value)
{
    const std::string Name = AttributeValue("attributeName");
    TsvgElement* Target = TargetElement();
    if (Name.empty() || !Target)
        return false;
    if (TxmlAttribute* A = Target->getAttByName(Name))
        A->SetValue(Value);
    else
        Target->AddAttribute(Name, Value);
    return true;
}

// ---------------------------------------------------------------- animate

TsvgAnimateElement::~TsvgAnimateElement()
{
    StopThreads();
}

bool TsvgAnimateElement::CanAnimateType(TsvgStyleType Type) const
{
    return Type != cstStyleTransform;
}

// The attribute must be known to the style table and must not be a transform, which has an element
// of its own.
bool TsvgAnimateElement::CanBegin()
{
    if (!TsvgAnimatedElement::CanBegin())
        return false;
    const std::string Name = AttributeValue("attributeName");
    if (Name.empty() || !SvgStyleTable || !SvgStyleTable->Find(Name))
        return false;
    return CanAnimateType(SvgStyleTable->isStyle(Name));
}

// Brings a text to the number that is interpolated; fType chooses the axis by which a length is
// resolved. The target must exist, which CanBegin has checked before a triggered start.
double TsvgAnimateElement::Convert(std::string_view Text) const
{
    TsvgElement* Target = const_cast<TsvgAnimateElement*>(this)->TargetElement();
    switch (fType) {
    case cstStyleNumber:
        return Target->LengthToPixels(Text);
    case cstStyleNumberX:
        return Target->LengthToPixelsX(Text);
    case cstStyleNumberY:
        return Target->LengthToPixelsY(Text);
    case cstStyleAngle:
        return Target->ParseNumber(Text);
    default:
        return StrToLengthValue(Text);
    }
}

// Returns false because nothing is written until the first step. With a values list the ends come
// from the list at each step, so from, to and by are not read.
bool TsvgAnimateElement::BeginValues()
{
    SaveInitialValue();
    const std::string Name = AttributeValue("attributeName");
    fType = SvgStyleTable ? SvgStyleTable->isStyle(Name) : cstNotAStyle;
    // Points into the list that MakeValues is about to replace.
    fPrevious = nullptr;
    MakeValues();
    const bool Numeric =
        fType == cstStyleNumber || fType == cstStyleNumberX || fType == cstStyleNumberY || fType == cstStyleAngle;
    if (fValues || !Numeric)
        return false;
    TsvgElement* Target = TargetElement();
    // Without from, the animation sets out from the target's present value.
    fFrom = Convert(HasAttribute("from") ? AttributeValue("from") : Target->AttributeValue(Name));
    if (HasAttribute("to"))
        fTo = Convert(AttributeValue("to"));
    // Read after to, so by wins when both are given: from 10 by 5 ends at 15.
    if (HasAttribute("by"))
        fTo = fFrom + Convert(AttributeValue("by"));
    return false;
}

bool TsvgAnimateElement::ApplyPosition()
{
    const bool Numeric =
        fType == cstStyleNumber || fType == cstStyleNumberX || fType == cstStyleNumberY || fType == cstStyleAngle;
    if (!Numeric)
        return false;
    if (fInterpolationMode == imLinear) {
        double Value;
        if (fValues) {
            const TsvgAnimateValue* Low = nullptr;
            const TsvgAnimateValue* High = nullptr;
            fValues->getBoundsAtPosition(fPosition, Low, High);
            if (!Low)
                return false;
            fFrom = Convert(Low->aValue);
            fTo = Convert(High->aValue);
            // Equal positions mean that both pointers are the same item, and dividing would be by
            // zero. Otherwise the value lies between the neighbours: for 0, 10 and 20 at 0, 0.5
            // and 1, position 0.75 gives 10 + 10 * 0.25 / 0.5 = 15.
            Value = High->aPosition == Low->aPosition
                        ? fFrom
                        : fFrom + (fTo - fFrom) * (fPosition - Low->aPosition) / (High->aPosition - Low->aPosition);
        } else {
            Value = fFrom + (fTo - fFrom) * fPosition;
        }
        return SetTargetValue(DrawFloatToStr(Value));
    }
    if (fInterpolationMode == imDiscrete && fValues) {
        const TsvgAnimateValue* Item = fValues->getItemAtPosition(fPosition);
        // While the same item holds, the target is neither written nor invalidated again.
        // Comparing pointers is enough, as the list does not change during a run.
        if (!Item || Item == fPrevious)
            return false;
        fPrevious = Item;
        return SetTargetValue(Item->aValue);
    }
    return false;
}

// ---------------------------------------------------------------- set

TsvgSetElement::~TsvgSetElement()
{
    StopThreads();
}

// The whole effect happens here, hence true: the target is redrawn at once. The old value is saved
// first for EndValues.
bool TsvgSetElement::BeginValues()
{
    SaveInitialValue();
    SetTargetValue(AttributeValue("to"));
    return true;
}

// ---------------------------------------------------------------- animateTransform

TsvgAnimateTransformElement::~TsvgAnimateTransformElement()
{
    StopThreads();
}

TAnimateTransformType TsvgAnimateTransformElement::TransformType() const
{
    const std::string Type = AttributeValue("type");
    if (Type == "scale")
        return atScale;
    if (Type == "rotate")
        return atRotate;
    if (Type == "skewX")
        return atSkewX;
    if (Type == "skewY")
        return atSkewY;
    return atTranslate;
}

// Reads the numbers one after another, Pos moving on with each. A missing second number equals the
// first for a scale, so "2" means 2,2, and is 0 for a translation. "45 10 20" for a rotation gives
// the angle 45 and the centre 10,20. Without a target, lengths are resolved against this element.
TTransformData TsvgAnimateTransformElement::Parse(std::string_view Text)
{
    TTransformData T;
    T.aType = TransformType();
    TsvgElement* Target = TargetElement();
    TsvgElement& E = Target ? *Target : *this;
    std::size_t Pos = 0;
    TdrawLengthUnit Unit = duUS;
    switch (T.aType) {
    case atTranslate:
    case atScale: {
        if (!NextIsNumber(Pos, Text))
            return T;
        T.a = E.ToPixelsX(ReadLength(Pos, Text, Unit), Unit);
        if (NextIsNumber(Pos, Text))
            T.b = E.ToPixelsY(ReadLength(Pos, Text, Unit), Unit);
        else
            T.b = T.aType == atScale ? T.a : 0;
        return T;
    }
    case atRotate:
        if (!NextIsNumber(Pos, Text))
            return T;
        T.a = ReadNumber(Pos, Text);
        if (NextIsNumber(Pos, Text))
            T.b = E.ToPixelsX(ReadLength(Pos, Text, Unit), Unit);
        if (NextIsNumber(Pos, Text))
            T.c = E.ToPixelsY(ReadLength(Pos, Text, Unit), Unit);
        return T;
    case atSkewX:
    case atSkewY:
        if (NextIsNumber(Pos, Text))
            T.a = ReadNumber(Pos, Text);
        return T;
    }
    return T;
}

std::string TsvgAnimateTransformElement::TransformText(const TTransformData& T)
{
    switch (T.aType) {
    case atTranslate:
        return "translate(" + DrawFloatToStr(T.a) + "," + DrawFloatToStr(T.b) + ")";
    case atScale:
        return "scale(" + DrawFloatToStr(T.a) + "," + DrawFloatToStr(T.b) + ")";
    case atRotate:
        // The centre is written when it is not the origin, as the transform
        // reader takes it.
        if (T.b != 0 || T.c != 0)
            return "rotate(" + DrawFloatToStr(T.a) + "," + DrawFloatToStr(T.b) + "," + DrawFloatToStr(T.c) + ")";
        return "rotate(" + DrawFloatToStr(T.a) + ")";
    case atSkewX:
        return "skewX(" + DrawFloatToStr(T.a) + ")";
    case atSkewY:
        return "skewY(" + DrawFloatToStr(T.a) + ")";
    }
    return {};
}

bool TsvgAnimateTransformElement::ApplyTransform(const TTransformData& T)
{
    const std::string Name = AttributeValue("attributeName");
    if (Name.empty())
        return false;
    TsvgElement* Target = TargetElement();
    if (Name != "transform" || !Target)
        return true;
    // Replacing ignores the transform the target had before the animation.
    if (Additive() == amReplace) {
        Target->SetAttribute("transform", TransformText(T));
        return true;
    }
    // Each step starts again from the transform saved at the start, not from the target's present
    // one, so that the steps do not pile up.
    TMatrix Initial;
    if (fInitial != NotDefined && !fInitial.empty())
        Initial.SetAsText(fInitial);
    TMatrix Step;
    Step.SetAsText(TransformText(T));
    Initial.Multiply(Step);
    Target->SetAttribute("transform", Initial.AsText());
    return true;
}

namespace {

// T is the share of the way from From to To: a rotation from 0 to 90 at 1/3 gives 30. The centre
// moves in the same way. Numbers of different kinds of transform cannot be mixed, so From is then
// returned.
TTransformData Interpolate(const TTransformData& From, const TTransformData& To, double T)
{
    if (From.aType != To.aType)
        return From;
    TTransformData R = From;
    R.a = From.a + (To.a - From.a) * T;
    R.b = From.b + (To.b - From.b) * T;
    R.c = From.c + (To.c - From.c) * T;
    return R;
}

// Adds the numbers, not the transforms: scale 1 by 0.5 ends at 1.5, where multiplying would give
// 0.5.
TTransformData Sum(const TTransformData& A, const TTransformData& B)
{
    if (A.aType != B.aType)
        return A;
    TTransformData R = A;
    R.a += B.a;
    R.b += B.b;
    R.c += B.c;
    return R;
}

} // namespace

// As for animate: nothing is written before the first step, a values list takes the place of from,
// to and by, and by wins over to.
bool TsvgAnimateTransformElement::BeginValues()
{
    fPrevious = nullptr;
    SaveInitialValue();
    MakeValues();
    if (fValues)
        return false;
    TsvgElement* Target = TargetElement();
    const std::string Name = AttributeValue("attributeName");
    fFrom = Parse(HasAttribute("from") ? AttributeValue("from") : (Target ? Target->AttributeValue(Name) : ""));
    if (HasAttribute("to"))
        fTo = Parse(AttributeValue("to"));
    if (HasAttribute("by"))
        fTo = Sum(fFrom, Parse(AttributeValue("by")));
    return false;
}

bool TsvgAnimateTransformElement::ApplyPosition()
{
    if (fInterpolationMode == imDiscrete && fValues) {
        const TsvgAnimateValue* Item = fValues->getItemAtPosition(fPosition);
        if (!Item || Item == fPrevious)
            return false;
        // Remembered so that the transform is rebuilt when the item changes and not at each step.
        fPrevious = Item;
        return ApplyTransform(Parse(Item->aValue));
    }
    if (fInterpolationMode != imLinear)
        return false;
    // Without a list the share is that of the whole run; with one it is rescaled to the stretch
    // between the two neighbours. At position 0.75 between 0.5 and 1 it becomes 0.5.
    double T = fPosition;
    if (fValues) {
        const TsvgAnimateValue* Low = nullptr;
        const TsvgAnimateValue* High = nullptr;
        fValues->getBoundsAtPosition(fPosition, Low, High);
        if (!Low)
            return false;
        fFrom = Parse(Low->aValue);
        fTo = Parse(High->aValue);
        // One item for both ends leaves no stretch to divide by; 0 then yields that item itself.
        T = High->aPosition == Low->aPosition ? 0
                                              : (fPosition - Low->aPosition) / (High->aPosition - Low->aPosition);
    }
    return ApplyTransform(Interpolate(fFrom, fTo, T));
}
