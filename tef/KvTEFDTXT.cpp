// The gateways that talk to a TEF client program through exchange files.
#include "tef/KvTEFD.h"

#include "platform/StationPaths.h"

#include <QDir>
#include <QFileInfo>

namespace kv::tef {

namespace {

// Joins folder and file tail as they are, without adding a separator, so each tail must begin with
// a backslash: C:\TEF_DIAL plus \req\intpos.001 gives C:\TEF_DIAL\req\intpos.001.
void arquivos(TKvTEFDClass& g, const QString& pasta, const QString& req, const QString& resp, const QString& sts,
              const QString& tmp)
{
    g.setArqReq(pasta + req);
    g.setArqResp(pasta + resp);
    g.setArqSTS(pasta + sts);
    g.setArqTemp(pasta + tmp);
}

} // namespace

TKvTEFDClassTXT::TKvTEFDClassTXT(TKvTEFD* owner) : TKvTEFDClass(owner)
{
    // Runs before the body of a derived constructor, so a gateway that needs another response
    // model can replace this one, as TKvTEFDPayGo does.
    setResp(std::make_unique<TKvTEFDRespTXT>());
}

TKvTEFDDial::TKvTEFDDial(TKvTEFD* owner) : TKvTEFDClassTXT(owner)
{
    Name = QStringLiteral("TEF_DIAL");
    tipo_ = TKvTEFDTipo::gpTefDial;
    // The temporary sits in the same folder as the request, and the status file in the same folder
    // as the answer.
    arquivos(*this, QStringLiteral("C:\\TEF_DIAL"), QStringLiteral("\\req\\intpos.001"),
             QStringLiteral("\\resp\\intpos.001"), QStringLiteral("\\resp\\intpos.sts"), QStringLiteral("\\req\\intpos.tmp"));
    setGPExeName(QStringLiteral("C:\\TEF_DIAL\\tef_dial.exe"));
}

TKvTEFDDisc::TKvTEFDDisc(TKvTEFD* owner) : TKvTEFDClassTXT(owner)
{
    Name = QStringLiteral("TEF_Disc");
    tipo_ = TKvTEFDTipo::gpTefDisc;
    arquivos(*this, QStringLiteral("C:\\TEF_Disc"), QStringLiteral("\\req\\intpos.001"),
             QStringLiteral("\\resp\\intpos.001"), QStringLiteral("\\resp\\intpos.sts"), QStringLiteral("\\req\\intpos.tmp"));
    setGPExeName(QStringLiteral("C:\\TEF_Disc\\tef_Disc.exe"));
}

TKvTEFDGoodCard::TKvTEFDGoodCard(TKvTEFD* owner) : TKvTEFDClassTXT(owner)
{
    Name = QStringLiteral("GoodCard");
    tipo_ = TKvTEFDTipo::gpGoodCard;
    // This client keeps its four exchange files directly in one folder, without the req and resp
    // subfolders of the other gateways.
    arquivos(*this, QStringLiteral("C:\\good"), QStringLiteral("\\getreq.dat"), QStringLiteral("\\getresp.dat"),
             QStringLiteral("\\getstat.dat"), QStringLiteral("\\gettemp.dat"));
    setGPExeName(QStringLiteral("C:\\good\\GETGoodMed.exe"));
}

TKvTEFDPetroCard::TKvTEFDPetroCard(TKvTEFD* owner) : TKvTEFDClassTXT(owner)
{
    Name = QStringLiteral("PetroCard");
    tipo_ = TKvTEFDTipo::gpPetrocard;
    arquivos(*this, QStringLiteral("C:\\PETROCARD"), QStringLiteral("\\req\\intpos.001"),
             QStringLiteral("\\resp\\intpos.001"), QStringLiteral("\\resp\\intpos.sts"), QStringLiteral("\\req\\intpos.tmp"));
    setGPExeName(QStringLiteral("C:\\PETROCARD\\sac.exe"));
}

// Sets no program name, unlike the other constructors here; Inicializar sets one when it falls
// back to the TEF_DIAL folders.
TKvTEFDPayGo::TKvTEFDPayGo(TKvTEFD* owner) : TKvTEFDClassTXT(owner)
{
    Name = QStringLiteral("PagGo");
    tipo_ = TKvTEFDTipo::gpPayGo;
    arquivos(*this, QStringLiteral("C:\\PAYGO"), QStringLiteral("\\REQ\\intpos.001"),
             QStringLiteral("\\RESP\\intpos.001"), QStringLiteral("\\RESP\\intpos.sts"), QStringLiteral("\\REQ\\intpos.tmp"));
    setResp(std::make_unique<TKvTEFDRespPayGo>());
}

// Adds the application's identity and its capabilities to the request. Name, version and
// certification fields are left out when empty, but field 716 is written in each case, with
// SoftwareHouse standing in for an empty RazaoSocial.
void TKvTEFDPayGo::IncluirIdentificacao()
{
    TKvTEFDReq& r = Req();
    const auto& id = fpTEFD->Identificacao;
    r.GravaInformacao(733, 0, QStringLiteral("225"));
    if (!id.NomeAplicacao.isEmpty())
        r.GravaInformacao(735, 0, id.NomeAplicacao);
    if (!id.VersaoAplicacao.isEmpty())
        r.GravaInformacao(736, 0, id.VersaoAplicacao);
    if (!id.RegistroCertificacao.isEmpty())
        r.GravaInformacao(738, 0, id.RegistroCertificacao);
    r.GravaInformacao(716, 0, id.RazaoSocial.isEmpty() ? id.SoftwareHouse : id.RazaoSocial);
    // Capabilities are added up as a sum, starting from 4. With automatic payment the result is 4,
    // 5 or 6: 5 for withdrawal alone, 6 for discount alone, and back to 4 when both or neither are
    // supported.
    int cap = 4;
    if (fpTEFD->AutoEfetuarPagamento()) {
        if (fpTEFD->SuportaSaque && !fpTEFD->SuportaDesconto)
            cap = 5;
        else if (fpTEFD->SuportaDesconto && !fpTEFD->SuportaSaque)
            cap = 6;
    } else {
        if (fpTEFD->SuportaSaque)
            cap += 1;
        if (fpTEFD->SuportaDesconto)
            cap += 2;
        // The reduced customer copy counts only together with separate copies. Example without
        // automatic payment: withdrawal, discount and separate copies give 4 + 1 + 2 + 8 = 15, and
        // the reduced copy raises it to 31.
        if (SuportaViasDiferenciadas) {
            cap += 8;
            if (fpTEFD->ImprimirViaClienteReduzida)
                cap += 16;
        }
        if (SuportaReajusteValor)
            cap += 96;
        if (SuportaNSUEstendido)
            cap += 128;
    }
    r.GravaInformacao(706, 0, QString::number(cap));
}

void TKvTEFDPayGo::FinalizarRequisicao()
{
    // Checked first, because the fields below are added to a request that must already have been
    // started.
    VerificarRequisicaoIniciada();
    TKvTEFDReq& r = Req();
    const QString h = r.Header();
    if (r.Conteudo.AchaLinha(22, 0) >= 0 && QStringLiteral("CRT,CHQ,ADM,CNC,CNF,NCN").contains(h))
        r.GravaInformacao(717, 0, r.DataHoraTransacaoComprovante().toString(QStringLiteral("yyMMddHHmmss")));
    if (QStringLiteral("CRT,ADM,CNC").contains(h))
        r.GravaInformacao(725, 0, QStringLiteral("KvTEFDPayGo 1.0.2"));
    // Comes last: the base class completes the request, so the extra fields must be in it by now.
    TKvTEFDClassTXT::FinalizarRequisicao();
}

void TKvTEFDPayGo::ProcessarResposta()
{
    // Set before the base class processes the answer, so that the backup setting follows this
    // answer's Confirmar and not the one before it.
    SalvarArquivoBackup = Resp().Confirmar;
    TKvTEFDClassTXT::ProcessarResposta();
}

void TKvTEFDPayGo::Inicializar()
{
    if (Inicializado())
        return;
    const QString padrao = kv::mapWindowsPath(QStringLiteral("C:\\PAYGO\\REQ\\intpos.001"));
    // Falls back to the TEF_DIAL folders on three conditions: the request path is still the
    // default, its folder is missing and the TEF_DIAL request folder exists. A path configured by
    // the caller is therefore left alone. Both sides are compared in mapped form.
    if (ArqReq() == padrao && !QFileInfo(padrao).dir().exists()
        && QDir(kv::mapWindowsPath(QStringLiteral("C:\\TEF_DIAL\\req\\"))).exists()) {
        arquivos(*this, QStringLiteral("C:\\TEF_DIAL"), QStringLiteral("\\req\\intpos.001"),
                 QStringLiteral("\\resp\\intpos.001"), QStringLiteral("\\resp\\intpos.sts"),
                 QStringLiteral("\\req\\intpos.tmp"));
        setGPExeName(QStringLiteral("C:\\TEF_DIAL\\tef_dial.exe"));
    }
    // The base class starts only after the paths are final.
    TKvTEFDClassTXT::Inicializar();
}

} // namespace kv::tef
