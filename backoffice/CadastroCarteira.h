#pragma once
// The wallet gateway's registration panel of the operations menu: the
// station software authenticated when the page opens, the contract shown
// (plain rich text: no remote content, no scripts), the store's
// pre-registration (company keys kept enciphered) and this station's
// registration. Every request is bounded in time and goes over HTTPS only.
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QFrame;
namespace kv::db { class Connection; }

struct TConfigGateway {
    QString url;         // the gateway's address (HTTPS)
    QString chaveSoftware; // access key of the station software
    QString produto;     // product id of the station software
    int tempoMs = 30000; // bound of each request
    // ConfigGeral.ini [CARTEIRA]: URLAUTH, CHAVESOFTWARE (enciphered), PRODUTO, TIMEOUT.
    static TConfigGateway Ler(const QString& pasta);
};

class TCadastroCarteira : public QWidget {
    Q_OBJECT
public:
    // nomePDV and clientToken: the page's "Nome do PDV" and "Shipay Client
    // Token" fields (stored by the page's "Salvar").
    TCadastroCarteira(kv::db::Connection& loja, TConfigGateway cfg, QLineEdit* nomePDV, QLineEdit* clientToken,
                      QWidget* parent = nullptr);

    QString FToken_Ace, FToken_Ref;
    std::function<void(const QString& texto, const QString& titulo)> Aviso;

    QLabel* LabelStatus = nullptr;
    QPushButton* BtnPreCadastro = nullptr;
    QPushButton* BtnRegistrarPDV = nullptr;
    QFrame* PanelContrato = nullptr;
    QTextBrowser* Navegador = nullptr;
    QLineEdit* EditNome = nullptr;
    QLineEdit* EditEmail = nullptr;
    QLineEdit* EditSenha = nullptr;
    QPushButton* BtnAceitar = nullptr;
    QPushButton* BtnDesistir = nullptr;

    // Throws EKvException when the gateway cannot be reached or its answer
    // lacks the tokens (the page is then not shown).
    void AutenticarCarteira();
    void ExibirTermoCarteira();
    void BtnAceitarClick();
    void PreCadastroCarteira();
    void RegistrarPDVCarteira();
    // Shows the HTML as plain rich text: no remote content, no scripts.
    void CarregarHtmlNavegador(QTextBrowser* navegador, const QString& html);

private:
    struct Resposta {
        int status = 0;
        QByteArray corpo;
    };
    Resposta Enviar(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo, bool autorizado);
    void Mostrar(const QString& texto);
    kv::db::Connection& loja_;
    TConfigGateway cfg_;
    QLineEdit* nomePDV_;
    QLineEdit* clientToken_;
};
