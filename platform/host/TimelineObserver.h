#pragma once

namespace lumvar::host {

/// What a host tells a registered timeline observer. The host may call these on any thread and
/// says only that something changed; an observer re-reads whatever it needs.
class TimelineObserver
{
public:
    virtual ~TimelineObserver() = default;

    virtual void activeSequenceChanged() = 0;
    virtual void playheadTimeChanged() = 0;
    virtual void sequenceTimeRangeChanged() = 0;
};

} // namespace lumvar::host
