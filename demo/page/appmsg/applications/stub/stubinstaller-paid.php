<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta http-equiv="X-UA-Compatible" content="IE=edge">
  <meta http-equiv="expires" content="0">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <meta name="description" content="Velm installer: the online page of the paid products">
  <title>Velm Installation</title>
  <link href="includes/bootstrap/css/bootstrap.min.css" rel="stylesheet">
  <link href="demo_page.css" rel="stylesheet">
  <script src="includes/jquery/jquery-1.11.3.min.js"></script>
  <script src="includes/bootstrap/js/bootstrap.min.js"></script>
  <script src="demo_texts.js"></script>
  <script src="demo_page.js"></script>
</head>
<body>
  <!-- Texts: every element with data-text gets the text of that name in the interface language;
       data-text-title does the same for the title attribute. -->
  <header class="pageHeader">
    <div class="brandMark"><span class="glyphicon glyphicon-record"></span></div>
    <div class="brandText">
      <h1 class="productName">Velm</h1>
      <div class="subtitle" data-text="subtitle"></div>
    </div>
  </header>

  <!-- Options before the run: licence, components, folder, privacy. -->
  <main class="view viewOptions hidden">
    <div class="optionsCard">
      <ul class="nav nav-tabs" role="tablist">
        <li role="presentation" class="active"><a href="#tabLicence" role="tab" data-toggle="tab" data-text="tabLicence"></a></li>
        <li role="presentation"><a href="#tabComponents" role="tab" data-toggle="tab" data-text="tabComponents"></a></li>
        <li role="presentation"><a href="#tabFolder" role="tab" data-toggle="tab" data-text="tabFolder"></a></li>
        <li role="presentation"><a href="#tabPrivacy" role="tab" data-toggle="tab" data-text="tabPrivacy"></a></li>
      </ul>
      <div class="tab-content">
        <section role="tabpanel" class="tab-pane active" id="tabLicence">
          <div class="eulaText" tabindex="0"></div>
          <div class="checkbox">
            <label><input type="checkbox" class="eulaAccepted" data-message="EulaAccepted" data-key="EulaAccepted">
              <span data-text="eulaAccept"></span></label>
          </div>
          <a href="#" class="openLink eulaLink" data-text="eulaFull"></a>
        </section>

        <section role="tabpanel" class="tab-pane" id="tabComponents">
          <div class="offerBlock hidden">
            <h4 data-text="offerTitle"></h4>
            <div class="checkbox">
              <label><input type="checkbox" class="installOffer" data-message="InstallOptionalOffer" data-key="InstallOptionalOffer">
                <span class="offerLabel"></span></label>
            </div>
            <div class="checkbox offerEulaRow">
              <label><input type="checkbox" class="offerEulaAccepted" data-message="OptionalOfferEulaAccepted" data-key="OptionalOfferEulaAccepted">
                <span data-text="offerEulaAccept"></span></label>
              <a href="#" class="offerEulaLink" data-text="offerEulaRead"></a>
            </div>
          </div>
          <h4 data-text="componentsTitle"></h4>
          <ul class="choiceList componentList"></ul>
          <p class="noComponents hidden" data-text="noComponents"></p>
          <h4 class="featuresTitle hidden" data-text="featuresTitle"></h4>
          <ul class="choiceList featureList"></ul>
          <h4 data-text="extrasTitle"></h4>
          <ul class="choiceList">
            <li class="checkbox"><label><input type="checkbox" data-message="CreateDesktopShortcut" data-key="CreateDesktopShortcut">
              <span data-text="desktopShortcut"></span></label></li>
            <li class="checkbox"><label><input type="checkbox" data-message="MonthlyCheckForUpdates" data-key="MonthlyCheckForUpdates">
              <span data-text="monthlyUpdates"></span></label></li>
            <li class="checkbox"><label><input type="checkbox" data-message="OpenFilesWithVelm" data-key="OpenFilesWithVelm">
              <span data-text="openFiles"></span></label></li>
          </ul>
        </section>

        <section role="tabpanel" class="tab-pane" id="tabFolder">
          <div class="installFolderBlock">
            <label for="setupFolder" data-text="installTo"></label>
            <div class="input-group">
              <input type="text" class="form-control" id="setupFolder" readonly>
              <span class="input-group-btn">
                <button type="button" class="btn btn-default chooseSetupFolder" data-text="change"></button>
              </span>
            </div>
            <p class="spaceState"></p>
          </div>
          <div class="checkbox">
            <label><input type="checkbox" class="downloadOnly">
              <span data-text="downloadOnly"></span></label>
          </div>
          <div class="downloadFolderBlock hidden">
            <label for="downloadFolder" data-text="downloadTo"></label>
            <div class="input-group">
              <input type="text" class="form-control" id="downloadFolder" readonly>
              <span class="input-group-btn">
                <button type="button" class="btn btn-default chooseDownloadFolder" data-text="change"></button>
              </span>
            </div>
          </div>
          <div class="checkbox saveCopyRow">
            <label><input type="checkbox" data-message="SaveCopyInDownloads" data-key="SaveCopyInDownloads">
              <span data-text="saveCopy"></span></label>
          </div>
        </section>

        <section role="tabpanel" class="tab-pane" id="tabPrivacy">
          <div class="checkbox">
            <label><input type="checkbox" class="trackingAllowed" data-message="TrackingAllowed" data-key="TrackingAllowed">
              <span data-text="consent"></span></label>
          </div>
          <p class="hint" data-text="consentHint"></p>
          <div class="checkbox mailRow hidden">
            <label><input type="checkbox" data-message="SendMailAccepted" data-key="SendMailAccepted">
              <span data-text="sendMail"></span></label>
          </div>
          <a href="#" class="openLink privacyLink" data-text="privacyRead"></a>
        </section>
      </div>
    </div>

    <div class="actionRow">
      <p class="confirmText"></p>
      <p class="eulaMissing hidden" data-text="eulaMissing"></p>
      <button type="button" class="btn btn-default cancelInstaller" data-text="cancel"></button>
      <button type="button" class="btn btn-primary btn-lg startInstall"></button>
    </div>
  </main>

  <!-- The run: progress, status text and, with the user's consent, the media panel. -->
  <main class="view viewProgress hidden">
    <ol class="stepList">
      <li class="stepPrepare" data-text="stepPrepare"></li>
      <li class="stepDownload" data-text="stepDownload"></li>
      <li class="stepInstall" data-text="stepInstall"></li>
      <li class="stepDone" data-text="stepDone"></li>
    </ol>
    <div class="progress">
      <div class="progress-bar" role="progressbar" aria-valuenow="0" aria-valuemin="0"
           aria-valuemax="100" style="width: 0%;">0%</div>
    </div>
    <p class="ProgressMessage"></p>
    <!-- A question of the installer (Dialog mode). -->
    <div class="dialogPanel hidden">
      <h2 class="DialogHeader"></h2>
      <p class="DialogText"></p>
      <div class="dialogButtons">
        <button type="button" class="btn btn-default dialogCancel" data-text="cancel"></button>
        <button type="button" class="btn btn-primary dialogOk">OK</button>
      </div>
    </div>
    <div class="progressActions">
      <button type="button" class="btn btn-default cancelInstaller" data-text="cancel"></button>
    </div>
  </main>

  <!-- The end of the run. -->
  <main class="view viewFinal hidden">
    <div class="finalIcon"><span class="glyphicon"></span></div>
    <h2 class="finalTitle"></h2>
    <p class="finalText"></p>
    <div class="finalActions">
      <button type="button" class="btn btn-default installAgain"></button>
      <button type="button" class="btn btn-primary btn-lg finish"></button>
    </div>
  </main>

  <aside class="mediaPanel hidden" aria-live="polite">
    <h3><span class="glyphicon glyphicon-headphones"></span> <span data-text="mediaTitle"></span></h3>
    <p class="mediaPending hidden" data-text="mediaPending"></p>
    <table class="mediaTable">
      <tbody></tbody>
    </table>
    <p class="mediaActivity hidden"></p>
    <p class="mediaNote" data-text="mediaNote"></p>
  </aside>
</body>
</html>
