#pragma once
// Update data module: the client of the maker's update server. The update
// itself runs from the main data module's start-up.
#include "RemoteSqlClient.h"

#include <QObject>

class TdmAtualiza : public QObject {
    Q_OBJECT
public:
    explicit TdmAtualiza(QObject* parent = nullptr);

    // Connects the update-server client when it is not connected; errors are ignored.
    void DataModuleCreate();

    kv::RemoteSqlClient RESTDataBase;
};
