#pragma once

#include "service/VideoModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace lumvar {

class APIClient;

/// The service's model catalog for the whole process. Callers that ask while a load runs share
/// its one request, and the load is never cancelled. A failed load keeps the previous models.
/// Main thread only.
class ModelCatalogManager final : public QObject
{
    Q_OBJECT
public:
    explicit ModelCatalogManager(APIClient &apiClient, QObject *parent = nullptr);
    ~ModelCatalogManager() override;

    static ModelCatalogManager &shared();

    [[nodiscard]] const std::vector<VideoModel> &models() const { return m_models; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }

    /// Loads unless models are already there.
    QCoro::Task<void> loadIfNeeded();
    /// Joins the running load or starts one; returns when it has ended.
    QCoro::Task<void> load();

    /// The catalog models for `ids`, in that order; ids the catalog lacks are skipped and logged.
    [[nodiscard]] std::vector<VideoModel> configuredModels(const QStringList &ids) const;

Q_SIGNALS:
    void modelsChanged();
    void isLoadingChanged();

private:
    class Load;

    QCoro::Task<void> fetch();
    static QCoro::Task<void> runLoad(QPointer<ModelCatalogManager> self, std::shared_ptr<Load> load);
    void setLoading(bool loading);

    APIClient &m_apiClient;
    std::vector<VideoModel> m_models;
    bool m_isLoading = false;
    std::shared_ptr<Load> m_inFlight;
};

} // namespace lumvar
