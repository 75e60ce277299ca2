#pragma once

#include <QWidget>

namespace lumvar {

class SymbolLabel;

/// "Source locked" (where the panel has a source clip), and "Ready" or "Pending".
class PreviewProgressRow final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewProgressRow(QWidget *parent = nullptr);

    void setCanInsert(bool canInsert);
    void setShowsSourceLock(bool shows);

    [[nodiscard]] SymbolLabel *sourceLock() const { return m_lock; }
    [[nodiscard]] SymbolLabel *status() const { return m_status; }

private:
    SymbolLabel *m_lock = nullptr;
    SymbolLabel *m_status = nullptr;
};

} // namespace lumvar
