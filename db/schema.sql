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

-- Which role each of the clients' database accounts plays (member, team or admin), as
-- db/create-client-account grants it. No client account may read or change it.
CREATE TABLE IF NOT EXISTS client_roles (
    account  VARCHAR(128)                    NOT NULL,
    role     ENUM('member', 'team', 'admin') NOT NULL,
    PRIMARY KEY (account)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

-- The rules below hold for every writer, old clients included, since the server applies them. An account
-- that is not in client_roles (the server's own administrators) is not held to them. The user part of
-- USER() is everything before its last '@'.
DELIMITER //

-- Only the administrators' account may add an account above level 2: the members' account, which every
-- installed client holds, cannot make itself an administrator.
CREATE OR REPLACE TRIGGER users_new_account_level BEFORE INSERT ON users FOR EACH ROW
BEGIN
    IF NEW.auth > 2 AND EXISTS (SELECT 1 FROM client_roles
                                WHERE account = LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)
                                  AND role <> 'admin') THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'only the administrators'' account may add an account above level 2';
    END IF;
END//

-- The members' and team's accounts may change a password only as the sign-in's upgrade does: an old clear
-- text replaced by a hash. A password that is already a hash is never overwritten by them, so holding
-- the shared account does not let anyone take over an administrator whose password is hashed.
CREATE OR REPLACE TRIGGER users_password_upgrade_only BEFORE UPDATE ON users FOR EACH ROW
BEGIN
    IF NOT (NEW.password <=> OLD.password) AND EXISTS (SELECT 1 FROM client_roles
                                WHERE account = LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)
                                  AND role <> 'admin')
       AND (OLD.password LIKE BINARY '$argon2%' OR NEW.password IS NULL OR NEW.password NOT LIKE BINARY '$argon2id$%') THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'a password may only be upgraded from clear text to a hash';
    END IF;
END//

DELIMITER ;
