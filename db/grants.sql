-- What each role, the guest and the older clients' shared accounts may call, granted when every routine
-- exists (a grant names a routine that is there). Apply after reports.sql (see db/order); safe to run
-- again.
--
-- Each caller may call exactly what the program sends from its link, and nothing else: a routine nobody
-- sends from a role is only a way in for whoever holds that role's password (the guest's is public, the
-- ghost's and a member's one sign-up away). Who sends what:
--   guest       LOG IN, before the sign-in window: the control row and the news; the registration window:
--               registering, and whether a syid is taken
--   ghost (1)   signing in (their own row), and the search window: reading and listing the questions, the
--               searches, its work links, and deleting a question they sent
--   member (2)  the ghost's, and the ask window (whether a question is there already, and rovanta_ask, held
--               to the member's own name and contacts)
--   team (5)    the member's, the team's searches ("Unanswered", "Answer Giver Work") and the reports; and
--               reading, answering, editing and deleting any question directly
--   admin (9)   the team's, and reading accounts and the history, and the administration routines
--   top (20)    the administrator's, and writing the news and the control row directly
--   shared      rovanta_adopt alone: signing in sends it on the shared account to move a member over; the
--               older clients work on the tables themselves
-- The reads inside these routines are plain reads: whatever a caller wraps them in, they lock nothing, so
-- no member can hold rows that others wait for.
-- Members never read users, tel, email or adress of DIC, nor any password.

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- Who may call which routine: one row a routine, one column a caller (the guest, each role, and the older
-- clients' shared accounts). rovanta_grant_roles grants from this table alone, and takes away whatever
-- else these callers may run of this database's routines; the test suite holds it to the callers the
-- program sends each routine from and to the grants the server holds. Remade whole on each apply: only
-- the definer reads it.
CREATE OR REPLACE TABLE routine_callers (
    routine  VARCHAR(64) NOT NULL,
    guest    BOOLEAN     NOT NULL,
    ghost    BOOLEAN     NOT NULL,  -- level 1
    member   BOOLEAN     NOT NULL,  -- level 2
    team     BOOLEAN     NOT NULL,  -- level 5
    admin    BOOLEAN     NOT NULL,  -- level 9
    top      BOOLEAN     NOT NULL,  -- level 20
    shared   BOOLEAN     NOT NULL,  -- the older clients' shared accounts (client_roles)
    PRIMARY KEY (routine)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

INSERT INTO routine_callers (routine, guest, ghost, member, team, admin, top, shared) VALUES
    --                            guest ghost member team admin top shared
    ('rovanta_control',              1,    0,    0,    0,    0,   0,    0),
    ('rovanta_news',                 1,    0,    0,    0,    0,   0,    0),
    ('rovanta_register',             1,    0,    0,    0,    0,   0,    0),
    ('rovanta_syid_taken',           1,    0,    0,    0,    0,   0,    0),
    ('rovanta_my_account',           0,    1,    1,    1,    1,   1,    0),
    ('rovanta_claim_link',           0,    1,    1,    1,    1,   1,    0),
    ('rovanta_end_link',             0,    1,    1,    1,    1,   1,    0),
    ('rovanta_question',             0,    1,    1,    1,    1,   1,    0),
    ('rovanta_question_heads',       0,    1,    1,    1,    1,   1,    0),
    ('rovanta_questions_like',       0,    1,    1,    1,    1,   1,    0),
    ('rovanta_questions_any',        0,    1,    1,    1,    1,   1,    0),
    ('rovanta_questions_by_sender',  0,    1,    1,    1,    1,   1,    0),
    ('rovanta_questions_between',    0,    1,    1,    1,    1,   1,    0),
    ('rovanta_delete_question',      0,    1,    1,    1,    1,   1,    0),
    ('rovanta_question_taken',       0,    0,    1,    1,    1,   1,    0),
    ('rovanta_ask',                  0,    0,    1,    1,    1,   1,    0),
    ('rovanta_questions_by_giver',   0,    0,    0,    1,    1,   1,    0),
    ('rovanta_report_asked',         0,    0,    0,    1,    1,   1,    0),
    ('rovanta_report_answered',      0,    0,    0,    1,    1,   1,    0),
    ('rovanta_report_backlog',       0,    0,    0,    1,    1,   1,    0),
    ('rovanta_report_classes',       0,    0,    0,    1,    1,   1,    0),
    ('rovanta_report_givers',        0,    0,    0,    1,    1,   1,    0),
    ('rovanta_set_level',            0,    0,    0,    0,    1,   1,    0),
    ('rovanta_rename',               0,    0,    0,    0,    1,   1,    0),
    ('rovanta_delete_account',       0,    0,    0,    0,    1,   1,    0),
    ('rovanta_create_ghost',         0,    0,    0,    0,    1,   1,    0),
    ('rovanta_adopt',                0,    0,    0,    0,    0,   0,    1);

DELIMITER //

-- What each role, the guest and the shared accounts may do: the routines routine_callers gives them, and
-- the tables below. Run again, it grants the same; it takes away what earlier versions granted that is
-- no longer theirs (members' INSERT on DIC, the news and the control row below the top administrators,
-- and any routine of this database that routine_callers does not give them).
CREATE OR REPLACE PROCEDURE rovanta_grant_roles()
    SQL SECURITY DEFINER
BEGIN
    DECLARE prefix VARCHAR(40) CHARSET utf8mb4 DEFAULT rovanta_account_prefix();
    DECLARE db TEXT CHARSET utf8mb4 DEFAULT CONCAT('`', REPLACE(DATABASE(), '`', '``'), '`.');
    DECLARE guest TEXT CHARSET utf8mb4 DEFAULT CONCAT(QUOTE(CONCAT(prefix, 'guest')), '@''%''');
    DECLARE role VARCHAR(60) CHARSET utf8mb4;
    DECLARE level SMALLINT;

    FOR level_row IN (SELECT 1 AS level UNION ALL SELECT 2 UNION ALL SELECT 5 UNION ALL SELECT 9
                      UNION ALL SELECT 20) DO
        SET level = level_row.level;
        SET role = QUOTE(rovanta_role_for(level));
        CALL rovanta_run(CONCAT('CREATE ROLE IF NOT EXISTS ', role));
        FOR routine IN (SELECT c.routine AS name FROM routine_callers c
                        WHERE CASE level WHEN 1 THEN c.ghost WHEN 2 THEN c.member WHEN 5 THEN c.team
                                         WHEN 9 THEN c.admin WHEN 20 THEN c.top END) DO
            CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', role));
        END FOR;
        IF level >= 2 THEN
            -- An earlier version let members insert into DIC themselves.
            -- (The columns are named through the table: a bare Db would be this routine's variable db.)
            IF EXISTS (SELECT 1 FROM mysql.tables_priv p WHERE p.User = rovanta_role_for(level) AND p.Host = ''
                                                            AND p.Db = DATABASE() AND p.Table_name = 'DIC'
                                                            AND FIND_IN_SET('Insert', p.Table_priv)) THEN
                CALL rovanta_run(CONCAT('REVOKE INSERT ON ', db, 'DIC FROM ', role));
            END IF;
        END IF;
        IF level >= 5 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT, UPDATE, DELETE ON ', db, 'DIC TO ', role));
        END IF;
        -- The news and the client version the server accepts are the top administrators' (level 20): an
        -- earlier version granted them from level 9.
        IF level >= 20 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON ', db, 'livenews TO ', role));
            CALL rovanta_run(CONCAT('GRANT SELECT, UPDATE ON ', db, 'control TO ', role));
        ELSE
            FOR granted IN (SELECT p.Table_name AS name FROM mysql.tables_priv p
                            WHERE p.User = rovanta_role_for(level) AND p.Host = '' AND p.Db = DATABASE()
                              AND p.Table_name IN ('livenews', 'control')) DO
                CALL rovanta_run(CONCAT('REVOKE ALL PRIVILEGES ON ', db, granted.name, ' FROM ', role));
            END FOR;
        END IF;
        IF level >= 9 THEN
            CALL rovanta_run(CONCAT('GRANT SELECT ON ', db, 'users TO ', role));
            FOR history IN (SELECT 'DIC_history' AS name UNION ALL SELECT 'users_history'
                            UNION ALL SELECT 'livenews_history' UNION ALL SELECT 'control_history') DO
                CALL rovanta_run(CONCAT('GRANT SELECT ON ', db, history.name, ' TO ', role));
            END FOR;
        END IF;
    END FOR;

    -- The guest's password is public (every client holds it), so it gets only what anyone may do.
    -- The key of the password 'guest' (the client's default), unless @rovanta_guest_key names another.
    CALL rovanta_run(CONCAT('CREATE USER IF NOT EXISTS ', guest, ' IDENTIFIED VIA ed25519 USING ',
                            QUOTE(COALESCE(@rovanta_guest_key, 'KWYqGoEs7o/1bGV8EUzO3Z2iYoPMRcE9WVITLMQ6L14'))));
    CALL rovanta_run(CONCAT('ALTER USER ', guest, ' WITH MAX_USER_CONNECTIONS ', GREATEST(rovanta_limit('guest_links', 20), 1),
                            ' MAX_STATEMENT_TIME 10'));
    REPLACE INTO public_accounts (account, account_key)
        VALUES (CONCAT(prefix, 'guest'), COALESCE(@rovanta_guest_key, 'KWYqGoEs7o/1bGV8EUzO3Z2iYoPMRcE9WVITLMQ6L14'));
    FOR routine IN (SELECT c.routine AS name FROM routine_callers c WHERE c.guest) DO
        CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', guest));
    END FOR;

    -- The older clients' shared accounts move their members over.
    FOR shared IN (SELECT CONCAT(QUOTE(u.User), '@', QUOTE(u.Host)) AS account
                   FROM mysql.user u JOIN client_roles r ON r.account = u.User) DO
        FOR routine IN (SELECT c.routine AS name FROM routine_callers c WHERE c.shared) DO
            CALL rovanta_run(CONCAT('GRANT EXECUTE ON PROCEDURE ', db, routine.name, ' TO ', shared.account));
        END FOR;
    END FOR;

    -- Whatever else these callers may run of this database's routines, an earlier version granted them
    -- (the news and the control row to every role, the search window's routines to the shared accounts,
    -- and so on), or someone by hand: it is taken away, so that a centre's server holds exactly the table
    -- once upgraded. Only the roles, the guest and the shared accounts are looked at: the server's other
    -- accounts, and other databases' routines, are not this table's to say. (The columns are named
    -- through their tables: a bare Db would be this routine's variable db.)
    FOR held IN (SELECT h.account_user, h.account_host, h.routine_name, h.routine_type
                 FROM (SELECT p.User AS account_user, p.Host AS account_host, p.Routine_name AS routine_name,
                              p.Routine_type AS routine_type,
                              CASE WHEN p.Host = '' AND p.User = rovanta_role_for(1) THEN 'ghost'
                                   WHEN p.Host = '' AND p.User = rovanta_role_for(2) THEN 'member'
                                   WHEN p.Host = '' AND p.User = rovanta_role_for(5) THEN 'team'
                                   WHEN p.Host = '' AND p.User = rovanta_role_for(9) THEN 'admin'
                                   WHEN p.Host = '' AND p.User = rovanta_role_for(20) THEN 'top'
                                   WHEN p.Host = '%' AND p.User = CONCAT(prefix, 'guest') THEN 'guest'
                                   WHEN p.Host <> '' AND p.User IN (SELECT r.account FROM client_roles r)
                                       THEN 'shared'
                              END AS caller
                       FROM mysql.procs_priv p
                       WHERE p.Db = DATABASE() AND FIND_IN_SET('Execute', p.Proc_priv)
                         AND p.Routine_type IN ('PROCEDURE', 'FUNCTION')) h
                 WHERE h.caller IS NOT NULL
                   AND NOT (h.routine_type = 'PROCEDURE'
                            AND EXISTS (SELECT 1 FROM routine_callers c
                                        WHERE c.routine = LOWER(h.routine_name)
                                          AND CASE h.caller WHEN 'guest' THEN c.guest WHEN 'ghost' THEN c.ghost
                                                            WHEN 'member' THEN c.member WHEN 'team' THEN c.team
                                                            WHEN 'admin' THEN c.admin WHEN 'top' THEN c.top
                                                            WHEN 'shared' THEN c.shared END))) DO
        CALL rovanta_run(CONCAT('REVOKE EXECUTE ON ', held.routine_type, ' ', db, '`',
                                REPLACE(held.routine_name, '`', '``'), '` FROM ', QUOTE(held.account_user),
                                IF(held.account_host = '', '', CONCAT('@', QUOTE(held.account_host)))));
    END FOR;
END//

DELIMITER ;

CALL rovanta_grant_roles();

-- The public accounts are put back every minute (the server's event_scheduler must be ON). On a cluster
-- the event runs on the node it was made on, and its ALTER USER reaches every node.
CREATE EVENT IF NOT EXISTS rovanta_public_accounts ON SCHEDULE EVERY 1 MINUTE
    DO CALL rovanta_restore_public_accounts();
-- The accounts are brought in line with users, and overlong statements ended, every 5 seconds.
CREATE EVENT IF NOT EXISTS rovanta_watch ON SCHEDULE EVERY 5 SECOND
    DO CALL rovanta_watch();
CALL rovanta_restore_public_accounts();

SET SESSION sql_mode = @rovanta_saved_sql_mode;
