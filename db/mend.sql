-- Last: what the triggers could not see brought in step with DIC. Apply after grants.sql (see db/order);
-- safe to run again, and cheap when nothing is out of step.

SET @rovanta_saved_sql_mode = @@SESSION.sql_mode;
SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';

-- The folded copy brought in step with DIC (rovanta_mend_search): made for the questions stored before it
-- existed, mended after writes that no row trigger sees, folded again after a new fold. Nothing locked
-- on the way; the notes are folded before db/upgrade ends.
CALL rovanta_mend_search();
CALL rovanta_fold_all_pending();

-- The report facts likewise.
CALL rovanta_mend_facts();

SET SESSION sql_mode = @rovanta_saved_sql_mode;
