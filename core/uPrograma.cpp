#include "core/uPrograma.h"

#include "core/CarteiraDigital.h"
#include "core/ConexoesEstacao.h"
#include "core/ErroOperador.h"
#include "core/OperatorSeam.h"
#include "core/PecasEstacao.h"
#include "core/Permissoes.h"
#include "core/TabelasTrabalho.h"

#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "services/KvHTTP.h"
#include "platform/SingleInstance.h"
#include "platform/StationPaths.h"
#include "core/uFormPrincipalIntf.h"
#include "core/uFormSenha.h"
#include "core/uFormWait.h"
#include "core/udmAtualiza.h"
#include "core/uFormCadEmpresa.h"
#include "core/uFormLogin.h"
#include "core/udmCadastro.h"
#include "core/udmPedido.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"

#include <QApplication>
#include <functional>
#include <stdexcept>

TAplicacao::TAplicacao(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TAplicacao::notify(QObject* receiver, QEvent* event)
{
    return Entregar(receiver, [&] { return QApplication::notify(receiver, event); });
}

bool TAplicacao::Entregar(QObject* receiver, const std::function<bool()>& entregar)
{
    QString texto;
    try {
        return entregar();
    } catch (const std::exception& e) {
        texto = QString::fromUtf8(e.what());
    } catch (...) {
        texto = QStringLiteral("Erro inesperado.");
    }
    const QByteArray onde = receiver ? QByteArray(receiver->metaObject()->className()) + ' ' + receiver->objectName().toUtf8()
                                     : QByteArray("?");
    qCritical("erro não tratado em %s: %s", onde.constData(), texto.toUtf8().constData());
    // The box runs its own loop; what it throws in turn comes back here.
    TExec::ShowMess(kv::textoErroOperador(texto), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    return false;
}

TPrograma::TPrograma(TProgramaOpcoes opcoes)
    : opcoes_(std::move(opcoes))
{
}

TPrograma::~TPrograma()
{
    // The password dialog first, the rest in reverse order of creation.
    senhaVendedor_.reset();
    delete FormWait;
    pedido_.reset();
    cadastros_.reset();
    TFormLogin::AbrirCadEmpresa = nullptr;
    if (dm)
        dm->Carteira().SinalizarCarteira = nullptr;
    delete principal_;
    delete dm;
    delete dmAtualiza;
}

TPrograma::Resultado TPrograma::Iniciar()
{
    // A station may use its own cipher key for the enciphered settings; the
    // default is the key the existing files were written with.
    TExec::SetCryptKey(qEnvironmentVariable("KORVIPDV_CHAVE_CIFRA"));
    // An installation whose services answer under a private authority (the
    // demo's stand-ins) names the bundle to trust in place of the system's.
    if (const QString ca = qEnvironmentVariable("KORVIPDV_CA_FILE"); !ca.isEmpty())
        kv::setDefaultHttpCaFile(ca);
    {
        kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        const bool naoFiscal = ini.readString(QStringLiteral("PDV"), QStringLiteral("NAOFISCAL"), QStringLiteral("N")) == QLatin1String("S");
        Titulo = naoFiscal ? QStringLiteral("Korvi PDV Não Fiscal") : QStringLiteral("Korvi PDV");
    }
    trava_ = std::make_unique<kv::SingleInstanceLock>(opcoes_.prefixoTrava + Titulo);
    QApplication::setApplicationDisplayName(Titulo);
    // Only another running copy stops the start; a lock that cannot be made
    // at all lets the program go on.
    if (trava_->acquire() == kv::SingleInstanceLock::Outcome::Busy) {
        TExec::ShowMess(Titulo + QStringLiteral(" Já Está em Uso!"), QStringLiteral("Atenção"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return JaEmUso;
    }

    // Outside requests show the hourglass while the operator waits.
    TKvHTTP::SetBusyCursorHook([](bool ocupado) {
        if (ocupado)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    dmAtualiza = new TdmAtualiza;
    dmAtualiza->DataModuleCreate();
    dm = new Tdm(dmAtualiza);
    dm->PausaPassoMs = opcoes_.pausaPassoMs;
    if (!dm->DataModuleCreate() || dm->FimSolicitado)
        return Encerrado;

    // The salesperson password dialog is made before the screens it is
    // handed to; the permissions' login asks through it too.
    senhaVendedor_ = std::make_unique<TPasswordDlg>(dm->Conexoes().Conexao);
    dm->Permissoes().Login.senhaVendedor = senhaVendedor_.get();
    principal_ = kv::criarFormPrincipal(Pecas());
    if (!principal_)
        throw std::logic_error("no main window registered");
    dm->Carteira().SinalizarCarteira = [p = principal_](bool ligada) { p->SinalizarCarteira(ligada); };
    FormVenda = principal_->Janela();
    cadastros_ = std::make_unique<TdmCadastros>(dm->Conexoes().Conexao, dm->Tabelas().CONTRIBUINTE);
    pedido_ = std::make_unique<Tdmpedido>();
    // The login's administrator access opens the company screen.
    TFormLogin::AbrirCadEmpresa = [this] {
        TFormCadEmpresa f(TEmpresaStore(dm->Conexoes().Conexao), dm->Tabelas().CONTRIBUINTE, cadastros_.get());
        kv::execModal(&f);
    };
    // A failure is shown as the application-wide handler would, and the
    // program goes on.
    const auto criar = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            TExec::ShowMess(kv::textoErroOperador(QString::fromUtf8(e.what())), QStringLiteral("Erro"), {QStringLiteral("OK")},
                            TExec::MessError);
        }
    };
    criar([this] { cadastros_->DataModuleCreate(); });
    criar([this] { pedido_->DataModuleCreate(); });
    FormWait = new TFormWait;
    FormWait->SetCorBase(dm->Valores().vCorBase);
    FormVenda->show();
    return Pronto;
}

TPecasEstacao TPrograma::Pecas()
{
    if (!dm)
        return {};
    TPecasEstacao p = dm->Pecas();
    p.senhaVendedor = senhaVendedor_.get();
    return p;
}

int TPrograma::Executar()
{
    return QApplication::exec();
}
