#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TFormVenda* FormVenda = nullptr;

void TFormVenda::Registrar()
{
    kv::registrarFormPrincipal([]() -> IFormPrincipal* {
        auto* f = new TFormVenda;
        ::FormVenda = f;
        return f;
    });
}

TFormVenda::~TFormVenda()
{
    if (::FormVenda == this)
        ::FormVenda = nullptr;
}

void TFormVenda::SinalizarCarteira(bool ligada)
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("LabelCarteira"))) {
        label->setText(ligada ? QStringLiteral("CARTEIRA ON") : QStringLiteral("CARTEIRA OFF"));
        label->setVisible(true);
    }
    if (auto* timer = findChild<kv::Timer*>(QStringLiteral("TimerConsultaCarteira"))) {
        if (ligada)
            timer->start();
        else
            timer->stop();
    }
}

TFormVenda::TFormVenda(QWidget* parent)
    : TFormPadrao(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormVenda"));
    setWindowTitle(QApplication::applicationDisplayName());
    resize(1280, 768);
    vCriando = QStringLiteral("S");

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    QFrame* barra = CriarBarraTitulo(LabelTitulo, btnFecharTela, 1280);
    v->addWidget(barra);
    barra->setFixedHeight(30);
    LabelEmpresa = new QLabel(this);
    LabelEmpresa->setObjectName(QStringLiteral("LabelEmpresa"));
    LabelEmpresa->setAlignment(Qt::AlignCenter);
    v->addWidget(LabelEmpresa);
    LabelUsuario = new QLabel(this);
    LabelUsuario->setObjectName(QStringLiteral("LabelUsuario"));
    v->addWidget(LabelUsuario);
    LabelPerfil = new QLabel(this);
    LabelPerfil->setObjectName(QStringLiteral("LabelPerfil"));
    v->addWidget(LabelPerfil);
    v->addStretch(1);
    ActionManager1 = new TActionManager(QStringLiteral("ActionManager1"), this);
    if (dm && !dm->CONTRIBUINTE.registros.empty())
        LabelEmpresa->setText(dm->CONTRIBUINTE.registros.front().value(QStringLiteral("NOMEFANTASIA")).toString());
    connect(btnFecharTela, &QPushButton::clicked, this, &QWidget::close);
}

bool TFormVenda::Login()
{
    const std::unique_ptr<TFormLogin> dlg(new TFormLogin(nullptr));
    FormLogin = dlg.get();
    struct Limpa { ~Limpa() { FormLogin = nullptr; } } limpa;
    if (height() > 0 && width() > 0)
        FormLogin->resize(width(), height());
    const bool ok = kv::execModal(FormLogin) == QDialog::Accepted;
    if (ok) {
        const QSqlRecord& u = FormLogin->sqlUsuario;
        FIDUsuario = u.value(QStringLiteral("ID")).toInt();
        FNomeUsuario = u.value(QStringLiteral("NOMEUSUARIO")).toString();
        FPerfilDesc = u.value(QStringLiteral("DESCRICAO")).toString();
        FPerfil = u.value(QStringLiteral("ID_PERFIL")).toInt();
        if (dm)
            dm->xPerfil = FPerfil;
        LabelPerfil->setText(FPerfilDesc);
    }
    return ok;
}

void TFormVenda::FormShow()
{
    if (mostrado_)
        return;
    mostrado_ = true;
    LabelTitulo->setText(windowTitle());
    if (dm) {
        dm->vLoginHeight = height();
        dm->vLoginWidth = width();
    }
    vCriando = QStringLiteral("N");
    if (Login()) {
        LabelUsuario->setText(QStringLiteral("Opr.: ") + FNomeUsuario);
    } else if (!dm || dm->xPerfil == 0) {
        // No operator, no program. The loop may not be running yet: the
        // queued quit ends it as soon as it starts.
        FimPrograma = true;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    TFormPadrao::FormShow();
}

void TFormVenda::TrocaDeOperador()
{
    if (TExec::ShowMess(QStringLiteral("Deseja o Logout do Operador?"), QStringLiteral("Pergunta"),
                        {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta)
        != 0)
        return;
    if (Login()) {
        LabelUsuario->setText(FNomeUsuario);
        // The new operator holds exactly the functions of his own profile.
        RegistrarFuncoes();
    } else if (!dm || dm->xPerfil == 0) {
        FimPrograma = true;
        QCoreApplication::quit();
    }
}

void TFormVenda::FormKeyPress(QObject*, QChar& Key)
{
    if (Key == QChar(27)) {
        Key = QChar(0);
        close();
    }
}

bool TFormVenda::FormCloseQuery()
{
    return TExec::ShowMess(QStringLiteral("Deseja sair do sistema?"), QStringLiteral("Pergunta"),
                           {QStringLiteral("Sim"), QStringLiteral("Não")}, TExec::MessPergunta)
           != 1;
}

void TFormVenda::closeEvent(QCloseEvent* e)
{
    if (!FimPrograma && !FormCloseQuery()) {
        e->ignore();
        return;
    }
    FimPrograma = true;
    e->accept();
    QCoreApplication::quit();
}
