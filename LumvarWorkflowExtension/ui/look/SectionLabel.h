#pragma once

#include <QLabel>

namespace lumvar {

/// The label at the top of a section card: shown upper-cased, while its text keeps its case.
class SectionLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
};

} // namespace lumvar
