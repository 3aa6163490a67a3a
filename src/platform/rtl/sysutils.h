#pragma once

// The runtime's exception classes. Every error the system raises derives from
// Exception; a class name is what users and logs see, so each class reports
// its own through ClassName().

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception
{
public:
    explicit Exception(std::string_view Message = {});
    ~Exception() override;

    const std::string& Message() const { return FMessage; }
    void SetMessage(std::string_view Value) { FMessage = Value; }

    virtual const char* ClassName() const { return "Exception"; }
    // Whether this exception is of the named class or one of its ancestors.
    virtual bool InheritsFrom(std::string_view Name) const { return Name == "Exception"; }

    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Declares an exception class deriving from Base with its own class name.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                             \
    class Name : public Base                                                          \
    {                                                                                 \
    public:                                                                           \
        using Base::Base;                                                             \
        const char* ClassName() const override { return #Name; }                      \
        bool InheritsFrom(std::string_view N) const override                          \
        {                                                                             \
            return N == #Name || Base::InheritsFrom(N);                               \
        }                                                                             \
    }

RTL_DECLARE_EXCEPTION(EAbort, Exception);
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EAbstractError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidCast, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RTL_DECLARE_EXCEPTION(EInvalidPointer, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EArgumentException, Exception);
RTL_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
RTL_DECLARE_EXCEPTION(ENotSupportedException, Exception);
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION(EDivByZero, EIntError);
RTL_DECLARE_EXCEPTION(ERangeError, EIntError);
RTL_DECLARE_EXCEPTION(EIntOverflow, EIntError);
RTL_DECLARE_EXCEPTION(EMathError, Exception);
RTL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
RTL_DECLARE_EXCEPTION(EOverflow, EMathError);
RTL_DECLARE_EXCEPTION(EInvalidOp, EMathError);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EStringListError, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EFilerError);
RTL_DECLARE_EXCEPTION(EWriteError, EFilerError);
RTL_DECLARE_EXCEPTION(EClassNotFound, EFilerError);
RTL_DECLARE_EXCEPTION(EMethodNotFound, EFilerError);
RTL_DECLARE_EXCEPTION(EInvalidImage, EFilerError);
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
RTL_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);
RTL_DECLARE_EXCEPTION(EPropertyError, Exception);
RTL_DECLARE_EXCEPTION(EPropertyConvertError, Exception);
RTL_DECLARE_EXCEPTION(EComponentError, Exception);
RTL_DECLARE_EXCEPTION(EThread, Exception);

// An operating-system failure with its error code.
class EOSError : public Exception
{
public:
    EOSError(std::string_view Message, int ErrorCode) : Exception(Message), FErrorCode(ErrorCode) {}
    const char* ClassName() const override { return "EOSError"; }
    bool InheritsFrom(std::string_view N) const override { return N == "EOSError" || Exception::InheritsFrom(N); }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// A file that could not be opened or created. ErrorCode is the errno value,
// or ErrorSharingViolation when another handle's share mode denied access,
// so that a caller can wait such a file out and give up on anything else.
class EFileStreamError : public EStreamError
{
public:
    explicit EFileStreamError(std::string_view Message, int ErrorCode = 0)
        : EStreamError(Message), FErrorCode(ErrorCode) {}
    const char* ClassName() const override { return "EFileStreamError"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "EFileStreamError" || EStreamError::InheritsFrom(N);
    }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);

// Reported by file opening when a share mode denies access (the value the
// original platform used for a sharing violation).
inline constexpr int ErrorSharingViolation = 32;

// Raises EAssertionFailed when Condition is false: with Message, or without
// one the runtime's own text. Always active, unlike the C assert.
void Assert(bool Condition, std::string_view Message = {});

// Raises EAbort, the silent exception that unwinds without an error box.
[[noreturn]] void Abort();

// The runtime's conversions of a floating-point value to an integer: Round
// goes to the nearest, halves to the even neighbour; Trunc drops the
// fraction. A NaN, an infinity or a value outside the 64-bit range raises
// EInvalidOp "Invalid floating point operation", as the floating-point unit
// did, instead of an undefined conversion.
std::int64_t Round(double Value);
std::int64_t Trunc(double Value);
