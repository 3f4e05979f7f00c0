#pragma once
#include <functional>
// Login to the wallet gateway; its tokens are what the wallet payments send.
#include <QString>

namespace kv::db { class Connection; }

class TCarteiraDigital {
public:
    // caminho: the station folder as the data module keeps it.
    TCarteiraDigital(kv::db::Connection& loja, const QString& caminho);

    // Switches the main window's wallet indicator and check timer; set by
    // the program body once the main window exists.
    std::function<void(bool ligada)> SinalizarCarteira;

    QString FToken_Ace;
    QString FToken_Ref;
    // Logs in and switches the main window's wallet indicator on or off. A
    // connection failure raises EKvHTTPError.
    void AutenticaShipay();

    // The gateway's secret key as the company row keeps it: enciphered like
    // the other keys of the program (a row still in clear reads as it is).
    static QString CifrarSegredo(const QString& valor);
    static QString DecifrarSegredo(const QString& gravado);

private:
    void sinalizar(bool ligada);
    kv::db::Connection& loja_;
    const QString& caminho_;
};
