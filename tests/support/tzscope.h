/*
 * Swaps the TZ variable in the constructor and puts it back in the destructor, with tzset after
 * each change so that the C library takes it up.
 */
#pragma once

// Sets the process's time zone for one test and restores it afterwards.

#include <cstdlib>
#include <ctime>
#include <string>

class TTimeZone
{
public:
    explicit TTimeZone(const char* Zone)
    {
        if (const char* Old = std::getenv("TZ")) {
            FHadZone = true;
            // Copied, since setenv may invalidate what getenv returned.
            FSaved = Old;
        }
        setenv("TZ", Zone, 1);
        tzset();
    }
    ~TTimeZone()
    {
        // An unset TZ differs from an empty one, hence the flag.
        if (FHadZone)
            setenv("TZ", FSaved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

private:
    bool FHadZone = false;
    std::string FSaved;
};
