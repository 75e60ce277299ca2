#include "service/OutputResolution.h"

namespace lumvar {

std::optional<OutputResolution> outputResolutionFromText(const QString &text)
{
    for (const OutputResolution resolution : allOutputResolutions()) {
        if (text == rawValue(resolution))
            return resolution;
    }
    return std::nullopt;
}

QString rawValue(OutputResolution resolution)
{
    switch (resolution) {
    case OutputResolution::p480:
        return QStringLiteral("480p");
    case OutputResolution::p720:
        return QStringLiteral("720p");
    case OutputResolution::p1080:
        return QStringLiteral("1080p");
    }
    Q_UNREACHABLE();
}

} // namespace lumvar
