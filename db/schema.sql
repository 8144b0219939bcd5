-- The four tables the client relies on. Safe to run again on an existing database: nothing is
-- dropped and the control row is only added when missing.
-- Text is utf8mb4 with a case-insensitive collation, so comparisons follow the server's usual rules.
-- Every `date` column holds a date stamp: the eight-digit number YYYYMMDD.

CREATE TABLE IF NOT EXISTS DIC (
    questid        BIGINT        NOT NULL,
    quest          TEXT          NULL,
    respond        MEDIUMTEXT    NULL,
    ref            TEXT          NULL,
    date           INT UNSIGNED  NULL,
    quester        VARCHAR(255)  NULL,
    classrequester VARCHAR(255)  NULL,
    classquest     VARCHAR(255)  NULL,
    answergiver    BIGINT        NOT NULL DEFAULT 0,
    tel            VARCHAR(100)  NULL,
    email          VARCHAR(255)  NULL,
    adress         VARCHAR(255)  NULL,
    PRIMARY KEY (questid),
    KEY dic_quest (quest(255)),
    KEY dic_date (date),
    KEY dic_quester (quester),
    KEY dic_answergiver (answergiver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS users (
    name        VARCHAR(255)  NULL,
    syid        BIGINT        NOT NULL,
    adress      VARCHAR(255)  NULL,
    password    VARCHAR(255)  NULL,
    auth        SMALLINT      NOT NULL DEFAULT 0,
    tel         VARCHAR(100)  NULL,
    speciality  VARCHAR(255)  NULL,
    email       VARCHAR(255)  NULL,
    date        INT UNSIGNED  NULL,
    PRIMARY KEY (syid),
    KEY users_name (name),
    KEY users_adress (adress),
    KEY users_date (date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS control (
    id           VARCHAR(20)  NOT NULL,
    version      SMALLINT     NOT NULL DEFAULT 0,
    WriteStatus  SMALLINT     NOT NULL DEFAULT 0,
    ReadStatus   SMALLINT     NOT NULL DEFAULT 0,
    NewAccounts  SMALLINT     NOT NULL DEFAULT 0,
    PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS livenews (
    date    INT UNSIGNED  NULL,
    title   VARCHAR(500)  NULL,
    detail  TEXT          NULL,
    KEY livenews_title (title)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The row every client reads at LOG IN: version 2 is the client version this server accepts.
INSERT IGNORE INTO control (id, version, WriteStatus, ReadStatus, NewAccounts) VALUES ('151515', 2, 0, 0, 0);
